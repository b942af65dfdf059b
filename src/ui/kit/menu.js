import { html, nothing } from '/third_party/lit-html/lit-html.js';
import { repeat } from '/third_party/lit-html/directives/repeat.js';
import { listen, menuButton } from '/kit/directives.js';

// A drop-down menu of radio items: a menu button (menuButton() in directives.js) whose list exists
// only while it is open. Whether it is open is the page's visual state: the menu asks for a change
// through onOpenChange(open) and the page renders it again. A click elsewhere closes it too.
//   menu({ id, label, width, open, items: [{ label, value, checked }], onOpenChange, onSelect })
export function menu({ id, label = '', width = 120, open = false, items = [], onOpenChange, onSelect }) {
  const choose = (value) => {
    onOpenChange(false);
    onSelect(value);
  };
  return html`<div class="kit-menu" data-menu=${id} ${menuButton({ open, onOpenChange })}>
    <button type="button" class="kit-menu-button" style="width: ${width}px" aria-haspopup="menu"
      aria-expanded=${open ? 'true' : 'false'} @click=${() => onOpenChange(!open)}><span
      class="kit-menu-label">${label}</span>${chevron}</button>
    ${open ? html`<div class="kit-menu-list" role="menu" aria-label=${label} style="width: ${width}px">${repeat(items,
      (item) => item.value, (item) => html`<button type="button" class="kit-menu-item" role="menuitemradio"
        data-value=${item.value} tabindex="-1" aria-checked=${item.checked ? 'true' : 'false'}
        @click=${() => choose(item.value)}><span class="kit-menu-check"></span><span>${item.label}</span></button>`)}</div>${listen(
        document, {
          click: (event) => {
            const inside = event.target instanceof Element && event.target.closest(`.kit-menu[data-menu="${id}"]`);
            if (!inside) onOpenChange(false);
          },
        }, { capture: false })}` : nothing}
  </div>`;
}

const chevron = html`<svg viewBox="0 0 24 24" class="kit-chevron" aria-hidden="true"><path d="M6 9l6 6 6-6"/></svg>`;
