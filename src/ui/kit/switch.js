import { html, nothing } from '/third_party/lit-html/lit-html.js';

// The WAI-ARIA switch: a button whose aria-checked is the state, named by the element it names.
export function toggleSwitch({ on, labelledBy, describedBy = null, disabled = false, onToggle }) {
  return html`<button type="button" role="switch" class="kit-switch" aria-checked=${on ? 'true' : 'false'}
    aria-labelledby=${labelledBy} aria-describedby=${describedBy ?? nothing}
    aria-disabled=${disabled ? 'true' : 'false'}
    @click=${() => { if (!disabled) onToggle(); }}><span class="kit-switch-knob"></span></button>`;
}
