import { on } from './bridge.js';

function container() {
  let box = document.getElementById('kit-notices');
  if (!box) {
    box = document.createElement('div');
    box.id = 'kit-notices';
    box.setAttribute('aria-live', 'polite');
    document.body.append(box);
  }
  return box;
}

export function showNotice({ kind = 'info', title = '', description = '', durationMs = 3000, closable = true }) {
  const el = document.createElement('div');
  el.className = `kit-notice kit-notice-${kind}`;
  el.setAttribute('role', kind === 'error' ? 'alert' : 'status');
  const body = document.createElement('div');
  body.className = 'kit-notice-body';
  const heading = document.createElement('div');
  heading.className = 'kit-notice-title';
  heading.textContent = title;
  body.append(heading);
  if (description) {
    const text = document.createElement('div');
    text.className = 'kit-notice-description';
    text.textContent = description;
    body.append(text);
  }
  el.append(body);
  const dismiss = () => el.remove();
  if (closable) {
    const x = document.createElement('button');
    x.type = 'button';
    x.className = 'kit-notice-close';
    x.setAttribute('aria-label', 'close');
    x.textContent = '×';
    x.addEventListener('click', dismiss);
    el.append(x);
  }
  if (durationMs > 0) setTimeout(dismiss, durationMs);
  container().append(el);
  return dismiss;
}

// Shows every notice a view model emits.
export function bindNotices(objectName) {
  return on(objectName, 'notice', (kind, title, description, durationMs, closable) =>
    showNotice({ kind, title, description, durationMs, closable }));
}
