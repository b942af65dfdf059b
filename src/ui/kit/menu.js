import { html, nothing } from '/third_party/lit-html/lit-html.js';
import { repeat } from '/third_party/lit-html/directives/repeat.js';

// A drop-down menu of radio items. Whether it is open is the page's visual state: the menu asks
// for a change through onOpenChange(open) and the page renders it again. The list exists only
// while the menu is open.
//   menu({ id, label, width, open, items: [{ label, value, checked }], onOpenChange, onSelect })
export function menu({ id, label = '', width = 120, open = false, items = [], onOpenChange, onSelect }) {
  watchDismissal(id, open, onOpenChange);
  const choose = (value) => {
    onOpenChange(false);
    onSelect(value);
  };
  return html`<div class="kit-menu" data-menu=${id}>
    <button type="button" class="kit-menu-button" style="width: ${width}px" aria-haspopup="menu"
      aria-expanded=${open ? 'true' : 'false'} @click=${() => onOpenChange(!open)}><span
      class="kit-menu-label">${label}</span>${chevron}</button>
    ${open ? html`<div class="kit-menu-list" role="menu" style="width: ${width}px">${repeat(items, (item) => item.value,
      (item) => html`<button type="button" class="kit-menu-item" role="menuitemradio" data-value=${item.value}
        aria-checked=${item.checked ? 'true' : 'false'} @click=${() => choose(item.value)}><span
        class="kit-menu-check"></span><span>${item.label}</span></button>`)}</div>` : nothing}
  </div>`;
}

const chevron = html`<svg viewBox="0 0 24 24" class="kit-chevron" aria-hidden="true"><path d="M6 9l6 6 6-6"/></svg>`;

// A click outside the open menu or Escape closes it. One menu is open at a time.
let openMenu = null; // { id, close }

function watchDismissal(id, open, onOpenChange) {
  if (open) openMenu = { id, close: () => onOpenChange(false) };
  else if (openMenu && openMenu.id === id) openMenu = null;
}

document.addEventListener('click', (event) => {
  if (!openMenu) return;
  const inside = event.target instanceof Element && event.target.closest(`.kit-menu[data-menu="${openMenu.id}"]`);
  if (!inside) openMenu.close();
});
document.addEventListener('keydown', (event) => {
  if (event.key === 'Escape' && openMenu) openMenu.close();
});
