import { html, nothing, svg } from '/third_party/lit-html/lit-html.js';
import { repeat } from '/third_party/lit-html/directives/repeat.js';
import { send } from '/kit/bridge.js';
import { dialog } from '/kit/dialog.js';
import { focusOnShow, keepAtEnd, listen, menuButton, modal } from '/kit/directives.js';

// The macro library (the button tab's Macro tab) and the full-window overlays of the "macros"
// object. Everything the editor decides is the view model's; the page keeps only which menu is
// open, which chip waits for input, the delay field being typed in, the chip an insert menu asked
// for and a drag in progress, under view.macroUi. What the page does beside drawing (listening while recording, the focus, following
// the newest event) are directives of the parts that need it.

const MACROS = 'macros';
const DRAG_THRESHOLD_PX = 5;

function ui(view) {
  return view.macroUi || {};
}
function setUi(view, show, changes) {
  show({ macroUi: { ...ui(view), ...changes } });
}

// ---- recording: document-wide listeners while the view model says it records

function isControl(target) {
  return target instanceof SVGElement || !!(target instanceof Element && target.closest('button'));
}

// Which keys stop the recording is the view model's: a key says whether the stop control has the
// focus, a pointer press whether it is on a control.
function forward(e) {
  e.preventDefault();
  e.stopPropagation();
  if (e.type === 'keydown' || e.type === 'keyup') {
    const onStop = e.target instanceof Element && !!e.target.closest('.macros-record');
    send(MACROS, 'recordInput', e.type, e.code || '', e.key || '', e.repeat, 0, onStop, e.timeStamp);
  } else {
    send(MACROS, 'recordInput', e.type, '', '', false, e.button, isControl(e.target), e.timeStamp);
  }
}
const RECORDING = { keydown: forward, keyup: forward, mousedown: forward, mouseup: forward };

// Once the event list has been shown the window's context menu stays off, so right clicks record.
const NO_CONTEXT_MENU = { contextmenu: (e) => e.preventDefault() };

// ---- the Macro tab's content

export function macroLibrary(view, show, selectedButton) {
  const m = view.macros;
  if (!m) return nothing;
  const slot = selectedButton === null || selectedButton === undefined ? -1 : selectedButton;
  return html`<div class="macros-library">
    <p class="macros-hint">${m.texts.hint}</p>
    <button type="button" class="kit-button kit-button-secondary macros-create" ?disabled=${!m.canCreate}
      @click=${() => send(MACROS, 'openCreate')}>${plusIcon}<span>${m.texts.create}</span></button>
    <ul class="macros-list" data-slot=${slot}>${repeat(m.library, (r) => r.key, (r) => html`<li class="macros-row" draggable="true"
      data-key=${r.key}
      @dragstart=${(e) => e.dataTransfer.setData('keyCode', r.payload)}
      @click=${() => send(MACROS, 'bindMacro', slot, r.key)}>
      <span class="macros-row-name" title=${r.name}>${r.name}</span>
      <button type="button" class="macros-icon" aria-label=${r.editName}
        @click=${(e) => { e.stopPropagation(); send(MACROS, 'openEdit', r.key); }}>${pencilIcon}</button>
      <button type="button" class="macros-icon macros-icon-delete" aria-label=${r.deleteName}
        @click=${(e) => { e.stopPropagation(); send(MACROS, 'deleteMacro', r.key); }}>${binIcon}</button>
    </li>`)}</ul>
  </div>`;
}

// ---- the overlays

export function macroOverlay(view, show) {
  const m = view.macros;
  if (!m) return nothing;
  return html`${listen(document, m.overlay && m.overlay.recording ? RECORDING : null)}${listen(window,
    m.suppressContextMenu ? NO_CONTEXT_MENU : null)}${deleteDialog(m)}${m.draftOffer ? draftOffer(m.draftOffer)
    : nothing}${m.overlay ? overlay(view, show, m) : nothing}`;
}

function draftOffer(d) {
  return html`<div class="macros-draft-offer" role="alert">
    <span>${d.text}</span>
    <button type="button" class="kit-button kit-button-primary" @click=${() => send(MACROS, 'restoreDraft')}>${d.restore}</button>
    <button type="button" class="kit-button kit-button-secondary" @click=${() => send(MACROS, 'discardDraft')}>${d.discard}</button>
  </div>`;
}

function deleteDialog(m) {
  const d = m.deleteDialog;
  const t = m.texts;
  return dialog({
    id: 'macros-delete', open: !!d, title: t.deleteTitle, width: 420, onClose: () => send(MACROS, 'cancelDelete'),
    body: d ? html`<p>${d.text}</p>` : nothing,
    actions: [{ text: t.delete, variant: 'danger', onClick: () => send(MACROS, 'confirmDelete') },
      { text: t.cancel, onClick: () => send(MACROS, 'cancelDelete') }],
  });
}

function overlay(view, show, m) {
  const o = m.overlay;
  const t = m.texts;
  return html`<div class="macros-overlay" role="dialog" aria-modal="true" aria-label=${o.name || t.create}
    ${modal(() => send(MACROS, 'requestExit'), { returnTo: ['.macros-create'] })}
    @pointermove=${(e) => dragMove(view, show, e)} @pointerup=${(e) => dragEnd(view, show, e)}>
    <div class="macros-head">
      <div class="macros-head-name">${o.showName ? headerName(view, show, o) : nothing}</div>
      <div class="macros-head-actions">
        ${o.showName ? html`<button type="button" class="kit-button macros-save ${o.saving ? 'kit-pending' : ''}"
          ?disabled=${o.recording} aria-disabled=${o.saving ? 'true' : 'false'} aria-busy=${o.saving ? 'true' : 'false'}
          @click=${() => send(MACROS, 'save')}>${t.save}</button>
        <button type="button" class="kit-button kit-button-secondary" ?disabled=${o.recording}
          @click=${() => send(MACROS, 'requestReset')}>${t.reset}</button>` : nothing}
        <button type="button" class="kit-button kit-button-secondary" ?disabled=${o.recording}
          @click=${() => send(MACROS, 'requestExit')}>${t.exit}</button>
      </div>
    </div>
    <div class="macros-body">${o.step === 'name' ? nameStep(view.macros, o, t)
      : o.step === 'type' ? typeStep(o, t) : panel(view, show, o, t)}</div>
    ${dialog({
      id: 'macros-exit', open: o.exitDialog, title: t.tips, onClose: () => send(MACROS, 'cancelExit'),
      body: html`<p>${t.isSave}</p>`,
      actions: [{ text: t.saveExit, variant: 'primary', onClick: () => send(MACROS, 'saveAndExit') },
        { text: t.directExit, onClick: () => send(MACROS, 'exitDirectly') },
        { text: t.cancel, onClick: () => send(MACROS, 'cancelExit') }],
    })}${dialog({
      id: 'macros-reset', open: o.resetDialog, title: t.tips, width: 360, onClose: () => send(MACROS, 'cancelReset'),
      body: html`<p>${t.resetConfirm}</p>`,
      actions: [{ text: t.reset, variant: 'danger', onClick: () => send(MACROS, 'confirmReset') },
        { text: t.cancel, onClick: () => send(MACROS, 'cancelReset') }],
    })}${dialog({
      id: 'macros-held', open: !!o.heldDialog, title: t.tips, onClose: () => send(MACROS, 'cancelHeld'),
      body: o.heldDialog ? html`<p>${o.heldDialog.text}</p>` : nothing,
      actions: [{ text: t.addReleases, variant: 'primary', onClick: () => send(MACROS, 'addReleases') },
        { text: t.saveAsRecorded, onClick: () => send(MACROS, 'saveAsRecorded') },
        { text: t.cancel, onClick: () => send(MACROS, 'cancelHeld') }],
    })}
  </div>`;
}

function headerName(view, show, o) {
  if (!o.nameEditing) {
    return html`<span class="macros-name">${o.name}</span><span class="macros-count">${o.nameCount}</span>
      ${o.recording ? nothing : html`<button type="button" class="macros-icon" aria-label=${view.macros.texts.rename}
        @click=${() => send(MACROS, 'startNameEdit')}>${pencilIcon}</button>`}`;
  }
  const field = () => document.querySelector('.macros-name-input');
  return html`<input class="macros-name-input" type="text" maxlength=${view.macros.nameLimit} .value=${o.nameDraft}
      ${focusOnShow()}
      placeholder=${view.macros.texts.namePlaceholder} aria-label=${view.macros.texts.namePlaceholder}
      @focus=${(e) => e.target.select()} @input=${(e) => send(MACROS, 'editName', e.target.value)}
      @keydown=${(e) => {
        if (e.key === 'Enter') send(MACROS, 'confirmName', e.target.value);
        else if (e.key === 'Escape') { e.preventDefault(); send(MACROS, 'cancelName'); }
      }}>
    <span class="macros-count ${o.nameTaken ? 'macros-count-taken' : ''}">${o.nameDraftCount}</span>
    <button type="button" class="macros-icon" aria-label=${view.macros.texts.cancel} @click=${() => send(MACROS, 'cancelName')}>${crossIcon}</button>
    <button type="button" class="macros-icon" aria-label=${view.macros.texts.confirm}
      @click=${() => send(MACROS, 'confirmName', field() ? field().value : '')}>${checkIcon}</button>`;
}

// The counter follows the view model's copy of what is typed.
function nameStep(m, o, t) {
  return html`<div class="macros-step">
    <input class="macros-step-name" type="text" maxlength=${m.nameLimit} placeholder=${t.nameStep}
      aria-label=${t.nameStep} ${focusOnShow()} @input=${(e) => send(MACROS, 'editName', e.target.value)}
      @keydown=${(e) => { if (e.key === 'Enter') send(MACROS, 'confirmNewName', e.target.value); }}>
    <span class="macros-step-count">${o.nameDraftCount}</span>
    <p class="macros-step-hint">${t.pleaseEnter}</p>
  </div>`;
}

function typeStep(o, t) {
  return html`<div class="macros-step">
    <h2 class="macros-step-title">${t.selectType}</h2>
    <div class="macros-cards">${o.types.map((c) => html`<button type="button" class="macros-card" data-type=${c.type}
      @click=${() => send(MACROS, 'chooseType', c.type)}>
      <span class="macros-card-tile">${typeIcons[c.icon]}</span>
      <span class="macros-card-caption">${c.caption}</span>
      <span class="macros-card-hint">${c.hint}</span></button>`)}</div>
  </div>`;
}

function panel(view, show, o, t) {
  return html`<div class="macros-panel">
    <div class="macros-panel-row">
      <div class="macros-types"><span>${t.createType}</span>${o.types.map((c) => html`<button type="button"
        class="macros-type ${c.selected ? 'macros-type-selected' : ''}" title=${c.caption} aria-label=${c.caption}
        aria-pressed=${c.selected ? 'true' : 'false'} ?disabled=${o.recording}
        @click=${() => send(MACROS, 'chooseType', c.type)}>${typeIcons[c.icon]}</button>`)}</div>
      <div class="macros-delay-setting">
        ${o.bank ? html`<span class="macros-bank ${o.bank.over ? 'macros-bank-over' : ''}">${o.bank.text}</span>` : nothing}
        <label class="macros-check"><input type="checkbox" .checked=${o.standardDelay} ?disabled=${o.recording}
          @change=${(e) => send(MACROS, 'setStandardDelay', e.target.checked)}>${t.standardDelay}</label>
        ${o.standardDelay ? html`<input class="macros-standard" type="number" min=${o.delayLimits.min}
          max=${o.delayLimits.max} .value=${String(o.standardDelayMs)} ?disabled=${o.recording} aria-label=${t.standardDelay}
          @change=${(e) => { send(MACROS, 'setStandardDelayMs', e.target.value); e.target.value = String(o.standardDelayMs); }}>`
          : html`<span>${o.defaultDelayMs}</span>`}
        <span>ms</span>
      </div>
    </div>
    ${o.recordingHint ? html`<p class="macros-record-hint" id="macros-record-hint">${o.recordingHint}</p>` : nothing}
    <div class="macros-events" ${keepAtEnd(o.events.length, o.recording)}>
      ${repeat(o.events, (e) => e.id, (e, i) => eventItem(view, show, o, t, e, i))}
      <button type="button" class="kit-button macros-record ${o.recording ? 'macros-record-on' : ''}"
        aria-describedby=${o.recordingHint ? 'macros-record-hint' : nothing}
        @click=${(e) => {
          if (!o.recording) setUi(view, show, { inserting: null });
          send(MACROS, o.recording ? 'stopRecording' : 'startRecording', ...(o.recording ? [] : [e.timeStamp]));
        }}>
        ${o.recording ? pauseIcon : recordIcon}<span>${o.recordText}</span></button>
    </div>
  </div>`;
}

// ---- one event: chip, its two plus buttons and their menus, the cross

// The chip an insert menu asked for: new at its place once the view model's answer has it. A
// keyboard user chose it to fill it in, so it takes the focus (a new delay's field takes it anyway).
function inserted(u, o, e, i) {
  const before = u.inserting;
  return !!before && !o.recording && i === before.at && o.events.length === before.ids.length + 1
    && !before.ids.includes(e.id);
}

function eventItem(view, show, o, t, e, i) {
  const u = ui(view);
  const menu = u.menu && u.menu.id === e.id ? u.menu.side : null;
  const dragging = u.drag && u.drag.started && u.drag.id === e.id;
  const fresh = inserted(u, o, e, i);
  const openMenu = (side, open) => {
    const now = ui(view).menu;
    const isOpen = !!now && now.id === e.id && now.side === side;
    if (open !== isOpen) setUi(view, show, { menu: open ? { id: e.id, side } : null });
  };
  const plus = (side) => html`<div class="macros-plus macros-plus-${side}"
    ${menuButton({ open: menu === side, onOpenChange: (open) => openMenu(side, open) })}>
    <button type="button" class="macros-plus-button" aria-label=${side === 'left' ? t.insertBefore : t.insertAfter} aria-haspopup="menu"
      aria-expanded=${menu === side ? 'true' : 'false'} @click=${() => openMenu(side, menu !== side)}>+</button>
    ${menu === side ? html`<div class="macros-menu" role="menu" aria-label=${side === 'left' ? t.insertBefore : t.insertAfter}>${[
      ['mouse', t.insertMouse], ['key', t.insertKey], ['delay', t.insertDelay]].map(([kind, text]) => html`<button type="button"
      role="menuitem" class="macros-menu-item" tabindex="-1"
      @click=${() => {
        const at = side === 'left' ? i : i + 1;
        setUi(view, show, { menu: null, inserting: { at, ids: o.events.map((each) => each.id) } });
        send(MACROS, 'insertAction', at, kind);
      }}>${text}</button>`)}
    </div>` : nothing}</div>`;
  return html`<div class="macros-event ${dragging ? 'macros-event-dragging' : ''} ${menu ? 'macros-event-menu' : ''}"
    data-id=${e.id} data-kind=${e.kind} @pointerdown=${(ev) => dragStart(view, show, ev, e.id, o.recording)}>
    ${o.recording ? nothing : plus('left')}
    ${e.kind === 'key' ? keyChip(view, show, o, e, fresh) : e.kind === 'mouse' ? mouseChip(view, show, o, e, fresh)
      : delayChip(view, show, o, e)}
    ${o.recording ? nothing : plus('right')}
    ${o.recording ? nothing : html`<button type="button" class="macros-remove" aria-label=${t.removeEvent}
      @click=${() => send(MACROS, 'removeAction', e.id)}>×</button>`}
  </div>`;
}

function markers(id, down, t, chip) {
  const s = (name) => `../svgs/${name}.svg`;
  return html`<button type="button" class="macros-marker macros-marker-up" aria-label=${t.release}
      aria-pressed=${down ? 'false' : 'true'}
      @click=${() => send(MACROS, 'toggleDirection', id)}><img src=${s(down ? 'arrow_up' : 'arrow_up_fill')} alt=""></button>
    ${chip}
    <button type="button" class="macros-marker macros-marker-down" aria-label=${t.press}
      aria-pressed=${down ? 'true' : 'false'}
      @click=${() => send(MACROS, 'toggleDirection', id)}><img src=${s(down ? 'arrow_down_fill' : 'arrow_down')} alt=""></button>`;
}

function keyChip(view, show, o, e, fresh) {
  const waiting = !e.code || ui(view).waitingKey === e.id;
  return html`<div class="macros-chip-stack">${markers(e.id, e.down, view.macros.texts, html`<button type="button"
    class="macros-chip macros-key ${waiting ? 'macros-waiting' : ''}" data-chip=${e.id} aria-label=${e.name}
    ${fresh ? focusOnShow() : nothing}
    @click=${() => setUi(view, show, { waitingKey: e.id })}
    @blur=${() => { if (ui(view).waitingKey === e.id) setUi(view, show, { waitingKey: null }); }}
    @keydown=${(ev) => {
      if (!waiting || o.recording) return;
      ev.preventDefault();
      send(MACROS, 'setKey', e.id, ev.code);
      setUi(view, show, { waitingKey: null });
    }}>${e.label}</button>`)}</div>`;
}

// The pad by keyboard: Enter and Space choose the next button, as a press of it on the pad does;
// the arrows go either way.
const PAD_KEYS = { Enter: 1, ' ': 1, ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 };

function mouseChip(view, show, o, e, fresh) {
  const armed = e.button < 0 || ui(view).armedPad === e.id;
  return html`<div class="macros-chip-stack">${markers(e.id, e.down, view.macros.texts, html`<div
    class="macros-chip macros-pad ${armed ? 'macros-waiting' : ''}" data-chip=${e.id} data-button=${e.button}
    role="button" tabindex="0" aria-label=${e.name} ${fresh ? focusOnShow() : nothing}
    @contextmenu=${(ev) => ev.preventDefault()}
    @click=${() => { if (!armed) setUi(view, show, { armedPad: e.id }); }}
    @mousedown=${(ev) => {
      if (!armed || o.recording) return;
      ev.preventDefault();
      send(MACROS, 'setMouseButton', e.id, ev.button);
      setUi(view, show, { armedPad: null });
    }}
    @keydown=${(ev) => {
      const step = PAD_KEYS[ev.key];
      if (!step || o.recording) return;
      ev.preventDefault();
      send(MACROS, 'stepMouseButton', e.id, step);
      if (armed) setUi(view, show, { armedPad: null });
    }}>${mousePicture(e.button)}</div>`)}</div>`;
}

// A delay field takes the focus once as it opens, not again on every render while it stays open.
function delayChip(view, show, o, e) {
  const open = ui(view).editingDelay === e.id || e.delay === 0;
  const shown = e.delay ? String(e.delay) : '';
  const commit = (field) => {
    send(MACROS, 'setDelay', e.id, field.value);
    // The field shows the stored value until the view model's answer arrives.
    field.value = shown;
    setUi(view, show, { editingDelay: null });
  };
  const openField = () => { if (!open) setUi(view, show, { editingDelay: e.id }); };
  // Enter leaves the field for the chip, which commits as leaving it does; Escape closes it unchanged.
  const fieldKey = (ev) => {
    const chip = ev.target.closest('.macros-delay');
    if (ev.key === 'Enter') {
      ev.preventDefault();
      chip.focus();
    } else if (ev.key === 'Escape' && e.delay !== 0) {
      ev.preventDefault();
      ev.target.dataset.cancelled = 'true';
      chip.focus();
    }
  };
  // The space before the unit is in the text as the chip's gap shows it, so the chip's name holds
  // its visible text word for word.
  return html`<div class="macros-chip macros-delay ${open ? 'macros-waiting' : ''}" data-chip=${e.id}
    role=${open ? nothing : 'button'} tabindex=${open ? '-1' : '0'} aria-label=${open ? nothing : `${view.macros.texts.delay} ${e.delay} ms`}
    @click=${openField}
    @keydown=${(ev) => {
      if (ev.target !== ev.currentTarget || (ev.key !== 'Enter' && ev.key !== ' ')) return;
      ev.preventDefault();
      openField();
    }}>${clockIcon}${open
      ? html`<input class="macros-delay-input" data-chip=${e.id} type="text" inputmode="numeric" aria-label=${view.macros.texts.delay}
        ${focusOnShow()}
        maxlength=${o.delayLimits.digits} .value=${shown} @focus=${(ev) => ev.target.select()}
        @keydown=${fieldKey}
        @blur=${(ev) => {
          if (ev.target.dataset.cancelled) setUi(view, show, { editingDelay: null });
          else commit(ev.target);
        }}>`
      : html`<span>${e.delay}</span>`} <span>ms</span></div>`;
}

// ---- reordering: a pointer drag that starts after 5 px and drops on another event

function dragStart(view, show, ev, id, recording) {
  if (recording || ev.button !== 0) return;
  if (ev.target.closest('.macros-marker, .macros-plus, .macros-remove, input, .macros-pad')) return;
  setUi(view, show, { drag: { id, x: ev.clientX, y: ev.clientY, started: false } });
}

function dragMove(view, show, ev) {
  const d = ui(view).drag;
  if (!d || d.started) return;
  if (Math.hypot(ev.clientX - d.x, ev.clientY - d.y) >= DRAG_THRESHOLD_PX) setUi(view, show, { drag: { ...d, started: true } });
}

function dragEnd(view, show, ev) {
  const d = ui(view).drag;
  if (!d) return;
  setUi(view, show, { drag: null });
  if (!d.started) return;
  const under = document.elementFromPoint(ev.clientX, ev.clientY);
  const target = under && under.closest('.macros-event');
  send(MACROS, 'moveAction', d.id, target ? target.dataset.id : '');
}

// ---- pictures

const icon = (body, size = 18) => html`<svg viewBox="0 0 20 20" width=${size} height=${size} fill="none"
  stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">${body}</svg>`;
const plusIcon = icon(svg`<path d="M10 4v12M4 10h12"/>`);
const pencilIcon = icon(svg`<path d="M13.5 3.5l3 3L7 16H4v-3z"/>`);
const binIcon = icon(svg`<path d="M4 6h12M8 6V4h4v2M6 6l1 10h6l1-10"/>`);
const crossIcon = icon(svg`<path d="M5 5l10 10M15 5L5 15"/>`);
const checkIcon = icon(svg`<path d="M4 10.5l4 4 8-9"/>`);
const clockIcon = icon(svg`<circle cx="10" cy="10" r="7"/><path d="M10 6v4l3 2"/>`, 16);
const recordIcon = icon(svg`<circle cx="10" cy="10" r="5" fill="currentColor"/>`);
const pauseIcon = icon(svg`<path d="M7 5v10M13 5v10"/>`);
// By the view model's icon key of each macro type.
const typeIcons = {
  // Held: a key with a hand pressing it.
  held: icon(svg`<rect x="3" y="9" width="14" height="7" rx="2"/><path d="M10 3v5M7.5 5.5L10 8l2.5-2.5"/>`, 28),
  // Until the same key: a loop closing on itself.
  untilSameKey: icon(svg`<path d="M15 7a6 6 0 1 0 1 5"/><path d="M16 3v4h-4"/>`, 28),
  // Until another key: a loop with a second key.
  untilOtherKey: icon(svg`<path d="M13 6a5 5 0 1 0 1 5"/><path d="M14 3v3h-3"/><rect x="13" y="12" width="5" height="5" rx="1"/>`, 28),
  // Repeated: two arrows round.
  repeated: icon(svg`<path d="M4 8a6 6 0 0 1 11-2M16 12a6 6 0 0 1-11 2"/><path d="M15 3v3h-3M5 17v-3h3"/>`, 28),
};

// A mouse seen from above with the chosen button lit: 0 left, 1 middle, 2 right, 3 back, 4 forward.
function mousePicture(button) {
  const lit = (n) => (button === n ? 'macros-lit' : '');
  return html`<svg class="macros-mouse" viewBox="0 0 40 56" width="32" height="44" aria-hidden="true">
    <rect x="6" y="2" width="28" height="52" rx="14" class="macros-mouse-body"/>
    <path d="M20 2 A14 14 0 0 0 6 16 V22 H20 Z" class="macros-mouse-part ${lit(0)}"/>
    <path d="M20 2 A14 14 0 0 1 34 16 V22 H20 Z" class="macros-mouse-part ${lit(2)}"/>
    <rect x="17" y="7" width="6" height="11" rx="3" class="macros-mouse-part ${lit(1)}"/>
    <rect x="2" y="26" width="5" height="7" rx="2" class="macros-mouse-part ${lit(4)}"/>
    <rect x="2" y="35" width="5" height="7" rx="2" class="macros-mouse-part ${lit(3)}"/>
  </svg>`;
}
