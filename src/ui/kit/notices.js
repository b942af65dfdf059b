import { html, nothing, render } from '/third_party/lit-html/lit-html.js';
import { repeat } from '/third_party/lit-html/directives/repeat.js';
import { on } from './bridge.js';
import { kitText } from './language.js';

// The notices on screen, newest last. They are the kit's own visual state: a view model only
// emits them, and they go when their time is up or the user closes them.
let shown = [];
let lastId = 0;
let box = null;

function notice({ id, kind, title, description, closable, offset }) {
  return html`<div class="kit-notice kit-notice-${kind}" role=${kind === 'error' ? 'alert' : 'status'}
    style=${offset ? `margin-top: ${offset}px` : ''}>
    <div class="kit-notice-body"><div class="kit-notice-title">${title}</div>${description
      ? html`<div class="kit-notice-description">${description}</div>` : nothing}</div>
    ${closable ? html`<button type="button" class="kit-notice-close" aria-label=${kitText('closeText') ?? nothing}
      @click=${() => dismiss(id)}>×</button>` : nothing}
  </div>`;
}

function update() {
  if (!box) {
    box = document.createElement('div');
    box.id = 'kit-notices';
    box.setAttribute('aria-live', 'polite');
    document.body.append(box);
  }
  render(repeat(shown, (n) => n.id, notice), box);
}

function dismiss(id) {
  shown = shown.filter((n) => n.id !== id);
  update();
}

export function showNotice({ kind = 'info', title = '', description = '', durationMs = 3000, closable = true, offset = 0 }) {
  const id = ++lastId;
  shown = [...shown, { id, kind, title, description, closable, offset }];
  update();
  if (durationMs > 0) setTimeout(() => dismiss(id), durationMs);
  return () => dismiss(id);
}

// Shows every notice a view model emits.
export function bindNotices(objectName) {
  return on(objectName, 'notice', (kind, title, description, durationMs, closable, offset) =>
    showNotice({ kind, title, description, durationMs, closable, offset }));
}
