// A drop-down menu of radio items. The list is built when first opened and again after rebuild().
//   createMenu({ width, items: () => [{ label, value, checked }], onSelect(value) })
export function createMenu({ width = 120, items, onSelect }) {
  const root = document.createElement('div');
  root.className = 'kit-menu';
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'kit-menu-button';
  button.style.width = `${width}px`;
  button.setAttribute('aria-haspopup', 'menu');
  button.setAttribute('aria-expanded', 'false');
  const label = document.createElement('span');
  label.className = 'kit-menu-label';
  button.append(label, chevron());
  root.append(button);

  let list = null;

  function close() {
    if (list) list.hidden = true;
    button.setAttribute('aria-expanded', 'false');
  }

  function build() {
    list = document.createElement('div');
    list.className = 'kit-menu-list';
    list.setAttribute('role', 'menu');
    list.style.width = `${width}px`;
    for (const item of items()) {
      const row = document.createElement('button');
      row.type = 'button';
      row.className = 'kit-menu-item';
      row.setAttribute('role', 'menuitemradio');
      row.setAttribute('aria-checked', String(Boolean(item.checked)));
      row.dataset.value = item.value;
      const mark = document.createElement('span');
      mark.className = 'kit-menu-check';
      const text = document.createElement('span');
      text.textContent = item.label;
      row.append(mark, text);
      row.addEventListener('click', () => { close(); onSelect(item.value); });
      list.append(row);
    }
    root.append(list);
  }

  button.addEventListener('click', () => {
    if (list && !list.hidden) { close(); return; }
    if (!list) build();
    list.hidden = false;
    button.setAttribute('aria-expanded', 'true');
  });
  document.addEventListener('click', (event) => { if (!root.contains(event.target)) close(); });
  document.addEventListener('keydown', (event) => { if (event.key === 'Escape') close(); });

  return {
    element: root,
    setLabel(value) { if (label.textContent !== value) label.textContent = value; },
    // Drops the list (closed); the next opening builds it from items() again.
    rebuild() { if (list) { list.remove(); list = null; } close(); },
  };
}

function chevron() {
  const ns = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(ns, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('class', 'kit-chevron');
  const path = document.createElementNS(ns, 'path');
  path.setAttribute('d', 'M6 9l6 6 6-6');
  svg.append(path);
  return svg;
}
