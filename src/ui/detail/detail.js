import { html, nothing, render, svg } from '/third_party/lit-html/lit-html.js';
import { repeat } from '/third_party/lit-html/directives/repeat.js';
import { subscribe, send, on } from '/kit/bridge.js';
import { dialog } from '/kit/dialog.js';
import { bindNotices } from '/kit/notices.js';
import { bindLanguage } from '/kit/language.js';
import { roving } from '/kit/roving.js';
import { menuButton } from '/kit/directives.js';
import { buttonsPanel } from '/detail/buttons.js';
import { dpiChanges, dpiPanel } from '/detail/dpi.js';
import { performanceChanges, performancePanel } from '/detail/performance.js';
import { otherSettingsPanel } from '/detail/other_settings.js';
import { macroOverlay } from '/detail/macros.js';

const DETAIL = 'detail';
const PROFILES = 'profiles';
const MACROS = 'macros';
const APPS = 'profileApps';

// The view models' snapshots, and the one piece of visual state: which row's menu is open.
const view = { detail: null, profiles: null, menuRow: null, profileApps: null };

// Each tab's panel: a function of the whole view and of show(changes), so a tab keeps its visual
// state in the view under its own key and renders with the rest of the page.
const panels = {};
panels.mousekey = buttonsPanel;
panels.mousedpi = dpiPanel;
panels.mouseconfig = performancePanel;
panels.mousesetting = otherSettingsPanel;
const root = document.getElementById('detail');

let frameReported = false;

function show(changes) {
  Object.assign(view, changes);
  render(detailPage(view), root);
  if (!frameReported && view.detail && view.detail.ready && view.profiles && view.profiles.rows.length > 0) {
    frameReported = true;
    // After the frame that shows the read-out has been produced.
    requestAnimationFrame(() => setTimeout(() => send(DETAIL, 'reportFrameDrawn'), 0));
  }
}

function detailPage({ detail, profiles, menuRow }) {
  if (!detail || !detail.visible) return nothing;
  return html`<header class="detail-header">
      <button type="button" class="detail-back" @click=${() => send(DETAIL, 'goBack')}>
        <img src="${detail.assetBase}/svgs/arrow-left.svg" alt=${detail.backAlt}><span>${detail.title}</span></button>
      <img class="detail-logo" src=${detail.logo} alt="Driver-Orvik">
    </header>
    <div class="detail-body">
      ${profiles ? sidebar(profiles, menuRow) : nothing}
      <main class="detail-main">
        <div class="detail-tabbar">
          <div class="detail-tabs" role="tablist" aria-label=${detail.tabsLabel} ${roving({ activate: true,
            selected: '[aria-selected="true"]' })}>${repeat(detail.tabs, (t) => t.key,
            (t) => tab(t, detail.readOut === 'read'))}</div>
          <div class="detail-status">
            <span class="detail-status-item"><img src=${detail.battery.icon} alt=${detail.battery.alt}
              width="24" height="24"><span class="detail-battery-text">${detail.battery.text}</span></span>
            <span class="detail-status-item detail-mode"><img src=${detail.mode.icon} alt=${detail.mode.alt}
              width="24" height="24"><span>${detail.mode.text}</span></span>
          </div>
        </div>
        ${detail.readOut === 'read' ? detail.tabs.map((t) => html`<section class="detail-panel" id=${t.key}
          role="tabpanel" aria-labelledby="detail-tab-${t.key}" ?hidden=${!t.selected}>${!t.read ? notReadPanel(detail)
            : panels[t.key] ? panels[t.key](view, show) : nothing}</section>`) : readOutPanel(detail)}
      </main>
    </div>
    ${profiles ? dialogs(profiles) : nothing}
    ${view.profileApps ? appsDialog(view.profileApps) : nothing}
    ${macroOverlay(view, show)}`;
}

// Until the mouse has answered there are no values to show, only what is happening.
function readOutPanel(detail) {
  const text = detail.readOutText;
  if (detail.readOut === 'reading' || detail.readOut === 'waiting') {
    return html`<section class="detail-readout" role="status" aria-live="polite">
      <span class="kit-spinner detail-readout-spinner" aria-hidden="true"></span><p class="detail-readout-title">${
        detail.readOut === 'waiting' ? text.waiting : text.reading}</p>
    </section>`;
  }
  return html`<section class="detail-readout" role="alert">
    <img src="${detail.assetBase}/svgs/icon_error.svg" alt="" width="48" height="48">
    <p class="detail-readout-title">${text.noAnswer}</p>
    <p class="detail-readout-hint">${text.noAnswerHint}</p>
    <button type="button" class="kit-button kit-button-primary detail-retry"
      @click=${() => send(DETAIL, 'retry')}>${text.retry}</button>
  </section>`;
}

function notReadPanel(detail) {
  return html`<div class="detail-readout detail-readout-part" role="status">
    <p class="detail-readout-hint">${detail.readOutText.notRead}</p>
    <button type="button" class="kit-button kit-button-secondary detail-retry"
      @click=${() => send(DETAIL, 'retry')}>${detail.readOutText.retry}</button>
  </div>`;
}

// The panels exist once the mouse has been read; until then a tab controls nothing.
function tab({ key, label, selected }, panels) {
  return html`<button type="button" role="tab" class="detail-tab ${selected ? 'detail-tab-selected' : ''}"
    id="detail-tab-${key}" aria-selected=${selected ? 'true' : 'false'} aria-controls=${panels ? key : nothing}
    data-tab=${key} @click=${() => send(DETAIL, 'selectTab', key)}>
    ${tabIcons[key]}<span>${label}</span></button>`;
}

function sidebar(p, menuRow) {
  return html`<aside class="detail-sidebar" aria-label=${p.title}>
    <div class="profiles-header"><span class="profiles-dot"></span><h1 class="profiles-title">${p.title}</h1></div>
    <div class="profiles-actions">
      <button type="button" class="kit-button kit-button-secondary profiles-action" ?disabled=${!p.canAdd}
        data-action="create" @click=${() => send(PROFILES, 'openCreate')}>${p.texts.create}</button>
      <button type="button" class="kit-button kit-button-secondary profiles-action" ?disabled=${!p.canAdd}
        data-action="import" @click=${() => send(PROFILES, 'importProfile')}>${p.texts.import}</button>
    </div>
    <ul class="profiles-list ${p.loading ? 'profiles-loading' : ''}">${repeat(p.rows, (r) => r.key,
      (r) => profileRow(r, p, menuRow))}</ul>
    <span id="profiles-active-text" hidden>${p.texts.active}</span>
  </aside>`;
}

function profileRow(row, p, menuRow) {
  const open = menuRow === row.key;
  const setOpen = (o) => { if ((menuRow === row.key) !== o) show({ menuRow: o ? row.key : null }); };
  const item = (text, action, enabled = true, intent = () => send(PROFILES, action, row.key)) => html`<button type="button"
    role="menuitem" class="profiles-menu-item" tabindex="-1" ?disabled=${!enabled} data-action=${action}
    @click=${() => { show({ menuRow: null }); intent(); }}>${text}</button>`;
  return html`<li class="profiles-row ${row.active ? 'profiles-row-active' : ''}" data-key=${row.key}>
    <button type="button" class="profiles-name ${row.pending ? 'kit-pending' : ''}" title=${row.name}
      aria-current=${row.active ? 'true' : 'false'} aria-describedby=${row.active ? 'profiles-active-text' : nothing}
      aria-busy=${row.pending ? 'true' : 'false'}
      @click=${() => send(PROFILES, 'activate', row.key)}>${row.name}${row.pending
        ? html`<span class="profiles-loading-text"> ${p.texts.loading}</span>` : nothing}</button>
    <div class="profiles-more" @mouseenter=${() => setOpen(true)} @mouseleave=${() => setOpen(false)}
      ${menuButton({ open, onOpenChange: setOpen, returnTo: ['.profiles-row-active .profiles-name'] })}>
      <button type="button" class="profiles-dots" aria-haspopup="menu" aria-expanded=${open ? 'true' : 'false'}
        aria-label=${row.menuName} @click=${() => setOpen(true)}>${dotsIcon}</button>
      ${open ? html`<div class="profiles-menu" role="menu" aria-label=${row.menuName}>
        ${item(p.texts.rename, 'openRename', row.canRename)}
        ${item(p.texts.export, 'exportProfile')}
        ${item(p.texts.useForApps, 'useForApps', true, () => send(APPS, 'open', row.key))}
        ${item(p.texts.delete, 'requestDelete', row.canDelete)}</div>` : nothing}
    </div>
  </li>`;
}

// Enter in the field confirms, as the dialog's confirm button does.
function nameField({ value, error, placeholder, label, count, limit, onInput, onEnter, id }) {
  return html`<div class="profiles-field ${error ? 'profiles-field-error' : ''}">
      <input id=${id} type="text" maxlength=${limit} .value=${value} placeholder=${placeholder}
        aria-label=${label ?? nothing} aria-invalid=${error ? 'true' : 'false'} aria-describedby="${id}-error"
        @input=${(e) => onInput(e.target.value)} @focus=${(e) => e.target.select()}
        @keydown=${(e) => { if (e.key === 'Enter' && !e.isComposing) onEnter(); }}>
      ${count ? html`<span class="profiles-count">${count}</span>` : nothing}
    </div>
    <div class="profiles-error" id="${id}-error" role="alert">${error}</div>`;
}

function dialogs(p) {
  return html`${dialog({
    id: 'create', open: p.create.open, title: p.texts.createTitle, onClose: () => send(PROFILES, 'closeCreate'),
    returnTo: ['.profiles-row-active .profiles-name'],
    body: html`<p class="profiles-tip">${p.texts.createTip}</p>${nameField({
      id: 'create-name', value: p.create.name, error: p.create.error, placeholder: p.texts.namePlaceholder,
      label: p.texts.namePlaceholder, count: p.create.count, limit: p.nameLimit,
      onInput: (v) => send(PROFILES, 'editCreate', v), onEnter: () => send(PROFILES, 'confirmCreate') })}`,
    actions: [{ text: p.texts.ok, variant: 'primary', onClick: () => send(PROFILES, 'confirmCreate') },
      { text: p.texts.cancel, onClick: () => send(PROFILES, 'closeCreate') }],
  })}${dialog({
    id: 'rename', open: p.rename.open, title: p.texts.rename, onClose: () => send(PROFILES, 'closeRename'),
    returnTo: [`.profiles-row[data-key="${p.rename.key}"] .profiles-dots`],
    body: html`<label class="profiles-label" for="rename-name">${p.texts.namePlaceholder}</label>${nameField({
      id: 'rename-name', value: p.rename.name, error: p.rename.error, placeholder: p.texts.namePlaceholder,
      limit: p.nameLimit, onInput: (v) => send(PROFILES, 'editRename', v),
      onEnter: () => { if (p.rename.canConfirm) send(PROFILES, 'confirmRename'); } })}`,
    actions: [{ text: p.texts.ok, variant: 'primary', disabled: !p.rename.canConfirm,
      onClick: () => send(PROFILES, 'confirmRename') },
      { text: p.texts.cancel, onClick: () => send(PROFILES, 'closeRename') }],
  })}${dialog({
    id: 'delete', open: p.remove.open, title: p.texts.deleteTitle, onClose: () => send(PROFILES, 'closeDelete'),
    returnTo: [`.profiles-row[data-key="${p.remove.key}"] .profiles-dots`, '.profiles-row-active .profiles-name'],
    body: html`<p>${p.texts.deletePre}<b>${p.remove.name}</b>${p.texts.deleteAfter}</p>`,
    actions: [{ text: p.texts.delete, variant: 'danger', onClick: () => send(PROFILES, 'confirmDelete') },
      { text: p.texts.cancel, onClick: () => send(PROFILES, 'closeDelete') }],
  })}`;
}

// The applications a profile is used for. What is added, and when, is decided in C++.
function appsDialog(a) {
  const t = a.texts;
  return dialog({
    id: 'apps', open: a.open, title: a.title, onClose: () => send(APPS, 'close'),
    returnTo: [`.profiles-row[data-key="${a.key}"] .profiles-dots`, '.profiles-row-active .profiles-name'],
    body: html`<p class="profiles-tip">${t.tip}</p>
      <ul class="apps-list" aria-label=${a.title}>${a.rows.length === 0
        ? html`<li class="apps-none">${t.none}</li>`
        : repeat(a.rows, (r) => r.app, (r) => html`<li class="apps-row" data-app=${r.app}><span>${r.app}</span>
          <button type="button" class="kit-button kit-button-secondary apps-remove" aria-label=${r.removeName}
            @click=${() => send(APPS, 'remove', r.app)}>×</button></li>`)}</ul>
      ${a.available ? html`<div class="apps-front">
          <button type="button" class="kit-button kit-button-secondary" data-action="addInFront"
            ?disabled=${a.countdown > 0} @click=${() => send(APPS, 'addInFront')}>${t.addInFront}</button>
          ${a.countdown > 0 ? html`<span class="apps-countdown" role="status" aria-live="polite">${a.countdownText}</span>
            <button type="button" class="kit-button kit-button-secondary" @click=${() => send(APPS, 'cancelCountdown')}>${t.cancel}</button>`
            : nothing}</div>`
        : html`<p class="apps-unknown" role="status">${a.unknownText}</p>`}
      <label class="profiles-label" for="apps-name">${t.addByName}</label>
      ${nameField({ id: 'apps-name', value: a.name, error: a.error, placeholder: t.field, label: t.field,
        limit: a.nameLimit, onInput: (v) => send(APPS, 'editName', v), onEnter: () => send(APPS, 'addByName') })}`,
    actions: [{ text: t.add, variant: 'primary', disabled: !a.canAdd, onClick: () => send(APPS, 'addByName') },
      { text: t.close, onClick: () => send(APPS, 'close') }],
  });
}

const icon = (body) => html`<svg class="detail-tab-icon" viewBox="0 0 20 20" width="20" height="20" fill="none"
  stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">${body}</svg>`;
const tabIcons = {
  // A mouse with its wheel.
  mousekey: icon(svg`<rect x="5" y="2" width="10" height="16" rx="5"/><path d="M10 5v3"/>`),
  // Four arrow heads around a dot.
  mousedpi: icon(svg`<circle cx="10" cy="10" r="1.5"/><path d="M10 1.5l-2 2.5h4zM10 18.5l-2-2.5h4zM1.5 10l2.5-2v4zM18.5 10l-2.5-2v4z"/>`),
  // Vertical sliders.
  mouseconfig: icon(svg`<path d="M5 3v14M10 3v14M15 3v14"/><path d="M3.5 7h3M8.5 12h3M13.5 6h3"/>`),
  // A gear.
  mousesetting: icon(svg`<circle cx="10" cy="10" r="3"/><path d="M10 1.5v2.5M10 16v2.5M1.5 10H4M16 10h2.5M4 4l1.8 1.8M14.2 14.2L16 16M4 16l1.8-1.8M14.2 5.8L16 4"/>`),
};
const dotsIcon = html`<svg viewBox="0 0 20 20" width="20" height="20" fill="currentColor" aria-hidden="true"><circle
  cx="4" cy="10" r="1.6"/><circle cx="10" cy="10" r="1.6"/><circle cx="16" cy="10" r="1.6"/></svg>`;

show({});
subscribe(DETAIL, (detail) => show({ detail })).catch((err) => console.error(err));
subscribe(PROFILES, (profiles) => show({ profiles })).catch((err) => console.error(err));
subscribe(APPS, (profileApps) => show({ profileApps })).catch((err) => console.error(err));
subscribe('buttons', (buttons) => show({ buttons })).catch((err) => console.error(err));
bindNotices('buttons').catch((err) => console.error(err));
subscribe(MACROS, (macros) => show({ macros })).catch((err) => console.error(err));
subscribe('dpi', (dpi) => show(dpiChanges(view, dpi))).catch((err) => console.error(err));
subscribe('performance', (performance) => show(performanceChanges(view, performance))).catch((err) => console.error(err));
subscribe('others', (others) => show({ others })).catch((err) => console.error(err));
bindNotices('others').catch((err) => console.error(err));
bindNotices('dpi').catch((err) => console.error(err));
bindNotices('performance').catch((err) => console.error(err));
// The kit's own names follow the language.
bindLanguage(() => show({})).catch((err) => console.error(err));
on(DETAIL, 'navigateBack', () => window.history.back()).catch((err) => console.error(err));
bindNotices(DETAIL).catch((err) => console.error(err));
bindNotices(PROFILES).catch((err) => console.error(err));
bindNotices(APPS).catch((err) => console.error(err));
bindNotices(MACROS).catch((err) => console.error(err));
