import { html, nothing } from '/third_party/lit-html/lit-html.js';
import { spinner } from './spinner.js';

// A button whose caption and busy look come from state; the caller owns the meaning of a click.
// While busy a spinner takes the icon's place and the button cannot be pressed.
export function button({ text = '', icon = nothing, busy = false, variant = 'primary', onClick = null }) {
  return html`<button type="button" class="kit-button kit-button-${variant}" ?disabled=${busy}
    aria-busy=${busy ? 'true' : 'false'} @click=${onClick}><span class="kit-button-icon">${busy
      ? spinner({ size: 16 }) : icon}</span><span class="kit-button-label">${text}</span></button>`;
}
