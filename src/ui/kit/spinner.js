export function createSpinner(size = 16) {
  const el = document.createElement('span');
  el.className = 'kit-spinner';
  el.style.width = el.style.height = `${size}px`;
  el.setAttribute('role', 'status');
  return el;
}
