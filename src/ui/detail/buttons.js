import { html, nothing } from '/third_party/lit-html/lit-html.js';
import { repeat } from '/third_party/lit-html/directives/repeat.js';
import { send } from '/kit/bridge.js';
import { dialog } from '/kit/dialog.js';
import { roving } from '/kit/roving.js';
import { menuButton } from '/kit/directives.js';
import { macroLibrary } from '/detail/macros.js';

const BUTTONS = 'buttons';
// The drag data format an action payload travels under.
const DRAG_FORMAT = 'keyCode';

// The tab's visual state, kept in the view under `buttonsView`: the groups folded shut, the label
// whose restore menu is open.
const initial = { folded: {}, menu: null };
// Entries per row of a picker tab's grid.
const columns = { order: 1 };

// The button assignment tab. Its Macro tab shows the macro library, which binds to the selected
// button.
export function buttonsPanel(view, show) {
  const b = view.buttons;
  if (!b || !b.visible) return nothing;
  const ui = view.buttonsView || initial;
  const set = (changes) => show({ buttonsView: { ...(view.buttonsView || initial), ...changes } });
  const picking = b.selected !== null;
  // The picker follows the picture in the Tab order: a button is chosen before its action.
  return html`<div class="buttons ${picking ? 'buttons-picking' : ''}">
    <div class="buttons-stage">
      <div class="buttons-column">
        <div class="buttons-box ${b.box}">
          <img class="buttons-picture" src=${b.picture} alt=${b.pictureAlt} draggable="false">
          ${repeat(b.hotspots, (h) => h.index, (h) => hotspot(h, b, ui, set))}
        </div>
        <button type="button" class="buttons-reset ${b.resetAll.pending ? 'kit-pending' : ''}"
          ?disabled=${!b.resetAll.enabled} aria-busy=${b.resetAll.pending ? 'true' : 'false'}
          @click=${() => send(BUTTONS, 'requestResetAll')}>${b.resetAll.text}</button>
      </div>
    </div>
    ${picking ? html`<div class="buttons-side">${picker(b, ui, set, view, show)}</div>` : nothing}
    ${confirmation(b.confirm)}
  </div>`;
}

const allowDrop = (event) => {
  event.preventDefault();
  event.dataTransfer.dropEffect = 'copy';
};

function hotspot(h, b, ui, set) {
  const place = [h.keyLeft !== null ? `left: ${h.keyLeft}px` : '', h.keyRight !== null ? `right: ${h.keyRight}px` : '',
    `top: ${h.keyTop}px`].filter(Boolean).join('; ');
  const menuOpen = ui.menu === h.index && !h.atDefault;
  const leave = (event) => {
    if (!event.currentTarget.contains(event.relatedTarget) && ui.menu === h.index) set({ menu: null });
  };
  return html`<div class="buttons-hotspot ${h.selected ? 'buttons-hotspot-selected' : ''}" data-index=${h.index}>
    <span class="buttons-line" aria-hidden="true"
      style="left: ${h.line1.left}px; top: ${h.line1.top}px; width: ${h.line1.width}px"></span>
    ${h.line2.width ? html`<span class="buttons-line" aria-hidden="true" style="left: ${h.line2.left}px;
      top: ${h.line2.top}px; width: ${h.line2.width}px; transform: rotate(${h.line2.rotate}deg)"></span>` : nothing}
    <span class="buttons-dot common-dian" aria-hidden="true" style="left: ${h.dot.left}px; top: ${h.dot.top}px"></span>
    ${h.box ? html`<div class="buttons-key-place ${menuOpen ? 'buttons-key-place-open' : ''}" style=${place}
      @mouseenter=${() => { if (ui.menu !== h.index) set({ menu: h.index }); }} @mouseleave=${leave}
      ${menuButton({ open: menuOpen, onOpenChange: (o) => set({ menu: o ? h.index : null }), trigger: '.buttons-key',
        clickOpens: false })}>
      <button type="button" class="buttons-key common-key ${h.selected ? 'key-actived' : ''} ${h.pending
        ? 'kit-pending' : ''}" data-index=${h.index} aria-label=${h.name} aria-pressed=${h.selected ? 'true' : 'false'}
        aria-haspopup=${h.atDefault ? nothing : 'menu'} aria-expanded=${h.atDefault ? nothing : String(menuOpen)}
        aria-busy=${h.pending ? 'true' : 'false'} title=${h.pending ? `${h.label} (${b.pendingText})` : h.label}
        @click=${() => send(BUTTONS, 'selectButton', h.index)} @dragenter=${allowDrop} @dragover=${allowDrop}
        @drop=${(event) => {
          event.preventDefault();
          send(BUTTONS, 'drop', h.index, event.dataTransfer.getData(DRAG_FORMAT));
        }}><span class="buttons-key-text">${h.label}</span></button>
      ${menuOpen ? html`<div class="buttons-menu" role="menu" aria-label=${h.name}>
        <button type="button" role="menuitem" class="buttons-menu-item" tabindex="-1" @click=${() => {
          set({ menu: null });
          send(BUTTONS, 'restoreButton', h.index);
        }}>${b.restoreText}</button></div>` : nothing}
    </div>` : nothing}
  </div>`;
}

// Every tab has its panel, labelled by it; only the shown one has content, except the macro
// library, which keeps its state while hidden.
function picker(b, ui, set, view, show) {
  const tabs = b.picker.tabs;
  const current = tabs.find((t) => t.selected) || tabs[0];
  return html`<aside class="buttons-picker" aria-label=${b.picker.label}>
    <div class="buttons-picker-tabs" role="tablist" aria-label=${b.picker.tabsLabel} ${roving({ activate: true,
      selected: '[aria-selected="true"]' })}>${tabs.map((t) => html`<button type="button" role="tab"
      id="buttons-tab-${t.key}" class="buttons-picker-tab ${t === current ? 'buttons-picker-tab-selected' : ''}"
      aria-selected=${t === current ? 'true' : 'false'} aria-controls="buttons-tabpanel-${t.key}"
      data-picker-tab=${t.key} @click=${() => send(BUTTONS, 'selectPickerTab', t.key)}>${t.label}</button>`)}</div>
    ${tabs.map((t) => html`<div class="buttons-picker-panel" role="tabpanel" id="buttons-tabpanel-${t.key}"
      aria-labelledby="buttons-tab-${t.key}" ?hidden=${t !== current}>${t === current ? html`
      <p class="buttons-hint">${t.hint}</p>` : nothing}${t === current && t.key !== 'macro' ? list(t, ui, set)
        : nothing}${t.key === 'macro' ? html`<div class="buttons-macro-tab">${macroLibrary(view, show,
        view.macros ? view.macros.selectedButton : null)}</div>` : nothing}</div>`)}
  </aside>`;
}

// The groups' headers and entries are one Tab stop: a grid whose rows are a header or a row of
// entries, walked by arrow keys and by typing an entry's first letters.
function list(t, ui, set) {
  return html`<div class="buttons-list buttons-list-${t.key}" role="grid" aria-label=${t.label}
    ${roving({ items: '.buttons-group-header, .buttons-entry', grid: true, selected: '.buttons-entry-picked',
      typeahead: '.buttons-entry' })}>${repeat(t.groups, (g) => g.key, (g) => group(g, t.key, ui, set))}</div>`;
}

function group(g, tabKey, ui, set) {
  const open = !ui.folded[g.key];
  const perRow = columns[tabKey] || 3;
  const rows = [];
  if (open) for (let i = 0; i < g.entries.length; i += perRow) rows.push(g.entries.slice(i, i + perRow));
  return html`<div class="buttons-group" role="rowgroup" data-group=${g.key}>
    <div role="row"><div role="gridcell"><button type="button" class="buttons-group-header"
      aria-expanded=${open ? 'true' : 'false'} @click=${() => set({ folded: { ...ui.folded, [g.key]: open } })}><span
      >${g.name}</span>${chevron}</button></div></div>
    ${repeat(rows, (row) => row[0].key, (row) => html`<div role="row" class="buttons-entries buttons-entries-${tabKey}"
      >${repeat(row, (e) => e.key, (e) => html`<div role="gridcell" class="buttons-cell">${entry(e)}</div>`)}</div>`)}
  </div>`;
}

// The whole name shows, wrapped where it is long; it is the accessible name, and the tooltip says
// the same.
function entry(e) {
  return html`<button type="button" class="buttons-entry ${e.highlighted ? 'buttons-entry-picked' : ''}"
    draggable="true" data-key=${e.key} aria-current=${e.highlighted ? 'true' : 'false'}
    title=${e.desc ? `${e.text} ${e.desc}` : e.text}
    @click=${() => send(BUTTONS, 'pick', e.key)}
    @dragstart=${(event) => {
      event.dataTransfer.setData(DRAG_FORMAT, e.payload);
      event.dataTransfer.effectAllowed = 'copy';
    }}><span class="buttons-entry-text">${e.text}</span>${e.desc
      ? html`<span class="buttons-entry-desc">${e.desc}</span>` : nothing}</button>`;
}

function confirmation(c) {
  return dialog({
    id: 'buttons-reset', open: c.open, title: c.title, width: 420, onClose: () => send(BUTTONS, 'cancelResetAll'),
    body: html`<div class="buttons-confirm"><img src=${c.icon} alt="" width="24" height="24"><p>${c.text}</p></div>`,
    actions: [{ text: c.reset, variant: 'danger', onClick: () => send(BUTTONS, 'confirmResetAll') },
      { text: c.cancel, onClick: () => send(BUTTONS, 'cancelResetAll') }],
  });
}

const chevron = html`<svg viewBox="0 0 24 24" class="buttons-chevron" aria-hidden="true"><path d="M6 9l6 6 6-6"/></svg>`;
