import { html } from '/third_party/lit-html/lit-html.js';

export function spinner({ size = 16 } = {}) {
  return html`<span class="kit-spinner" role="status" style="width: ${size}px; height: ${size}px"></span>`;
}
