import { html, nothing } from '/third_party/lit-html/lit-html.js';
import { kitText } from '/kit/language.js';
import { modal } from '/kit/directives.js';

// A modal dialog over the page; shown while `open`. Escape and the close cross ask onClose. It keeps
// the focus while it is open (kit/directives.js modal()); returnTo names where the focus goes after
// it when the element that opened it has gone.
//   dialog({ id, open, title, width, body, actions: [{ text, variant, disabled, onClick }], onClose, returnTo })
export function dialog({ id, open, title, width = 500, body = nothing, actions = [], onClose, returnTo = [] }) {
  if (!open) return nothing;
  return html`<div class="kit-dialog-backdrop">
    <div class="kit-dialog" role="dialog" aria-modal="true" aria-labelledby="${id}-title" style="min-width: ${width}px"
      data-dialog=${id} tabindex="-1" ${modal(onClose, { returnTo })}>
      <div class="kit-dialog-header"><h2 class="kit-dialog-title" id="${id}-title">${title}</h2>
        <button type="button" class="kit-dialog-close" aria-label=${kitText('closeText') ?? nothing} @click=${onClose}>×</button></div>
      <div class="kit-dialog-body">${body}</div>
      <div class="kit-dialog-actions">${actions.map((a) => html`<button type="button"
        class="kit-button kit-dialog-button kit-button-${a.variant || 'secondary'}" ?disabled=${!!a.disabled}
        @click=${a.onClick}>${a.text}</button>`)}</div>
    </div>
  </div>`;
}
