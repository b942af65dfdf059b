import { createSpinner } from './spinner.js';

// A button whose caption and busy look come from state; the caller owns the meaning of a click.
export function createButton({ text = '', icon = null, variant = 'primary', onClick = null } = {}) {
  const el = document.createElement('button');
  el.type = 'button';
  el.className = `kit-button kit-button-${variant}`;
  const iconBox = document.createElement('span');
  iconBox.className = 'kit-button-icon';
  const label = document.createElement('span');
  label.className = 'kit-button-label';
  el.append(iconBox, label);
  if (onClick) el.addEventListener('click', onClick);

  let busy = null;
  const api = {
    element: el,
    setText(value) { if (label.textContent !== value) label.textContent = value; },
    setBusy(value) {
      if (value === busy) return;
      busy = value;
      el.disabled = value;
      el.setAttribute('aria-busy', String(value));
      iconBox.replaceChildren(value ? createSpinner(16) : (icon ? icon() : ''));
    },
  };
  api.setText(text);
  api.setBusy(false);
  return api;
}
