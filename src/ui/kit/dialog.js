import { html, nothing } from '/third_party/lit-html/lit-html.js';
import { kitText } from '/kit/language.js';

// A modal dialog over the page; shown while `open`. Escape and the close cross ask onClose.
//   dialog({ id, open, title, width, body, actions: [{ text, variant, disabled, onClick }], onClose })
export function dialog({ id, open, title, width = 500, body = nothing, actions = [], onClose }) {
  if (!open) return nothing;
  return html`<div class="kit-dialog-backdrop" @keydown=${(e) => { if (e.key === 'Escape') onClose(); }}>
    <div class="kit-dialog" role="dialog" aria-modal="true" aria-labelledby="${id}-title" style="min-width: ${width}px"
      data-dialog=${id}>
      <div class="kit-dialog-header"><h2 class="kit-dialog-title" id="${id}-title">${title}</h2>
        <button type="button" class="kit-dialog-close" aria-label=${kitText('closeText') ?? nothing} @click=${onClose}>×</button></div>
      <div class="kit-dialog-body">${body}</div>
      <div class="kit-dialog-actions">${actions.map((a) => html`<button type="button"
        class="kit-button kit-dialog-button kit-button-${a.variant || 'secondary'}" ?disabled=${!!a.disabled}
        @click=${a.onClick}>${a.text}</button>`)}</div>
    </div>
  </div>`;
}
