import { html, nothing } from '/third_party/lit-html/lit-html.js';

// The WAI-ARIA switch: a button whose aria-checked is the state, named by the element it names.
// A disabled switch still reports the click: what it does is the view model's to decide.
export function toggleSwitch({ on, labelledBy, describedBy = null, disabled = false, onToggle }) {
  return html`<button type="button" role="switch" class="kit-switch" aria-checked=${on ? 'true' : 'false'}
    aria-labelledby=${labelledBy} aria-describedby=${describedBy ?? nothing}
    aria-disabled=${disabled ? 'true' : 'false'}
    @click=${onToggle}><span class="kit-switch-knob"></span></button>`;
}
