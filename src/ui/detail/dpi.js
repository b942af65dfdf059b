import { html, nothing } from '/third_party/lit-html/lit-html.js';
import { repeat } from '/third_party/lit-html/directives/repeat.js';
import { send } from '/kit/bridge.js';
import { holdWhilePending, keepWhilePending } from '/kit/pending.js';
import { fillPercent, rangeInput, settle, shownValue } from '/kit/slider.js';

const DPI = 'dpi';

// The DPI tab. Its visual state (view.dpiUi): the text typed into the selected field until it is
// committed, and the slider's hand-held position (kit/slider.js).
export function dpiPanel(view, show) {
  const dpi = view.dpi;
  if (!dpi) return nothing;
  const ui = view.dpiUi || {};
  const setUi = (changes) => show({ dpiUi: { ...view.dpiUi, ...changes } });
  return html`<div class="dpi" aria-busy=${dpi.pending ? 'true' : 'false'}
    title=${dpi.pending ? dpi.texts.pending : nothing}>
    <div class="dpi-top">
      <button type="button" class="kit-button dpi-restore" aria-disabled=${dpi.pending ? 'true' : 'false'}
        @click=${() => send(DPI, 'restoreDefaults')}>${dpi.texts.restore}</button>
    </div>
    ${dpi.empty ? html`<p class="dpi-empty">${dpi.texts.empty}</p>` : html`<div class="dpi-levels" role="radiogroup"
      aria-label=${dpi.texts.sliderName}>${repeat(dpi.cards, (c) => c.key, (c) => card(dpi, c, ui, setUi))}</div>`}
    ${slider(dpi, ui, setUi)}
    <p class="dpi-tips">${dpi.texts.tips}</p>
  </div>`;
}

// The view's changes for a new snapshot: the slider lets go of a position the snapshot now shows.
export function dpiChanges(view, dpi) {
  const ui = view.dpiUi || {};
  return { dpi, dpiUi: { ...ui, slider: settle(ui.slider, dpi.sliderValue) } };
}

function card(dpi, c, ui, setUi) {
  const commit = () => { setUi({ draft: undefined }); send(DPI, 'commitEdit'); };
  return html`<div class="dpi-card ${c.selected ? 'dpi-card-selected' : ''} ${c.selected && dpi.pending
      ? 'kit-pending' : ''}" data-level=${c.index}
      style="--level: ${c.color}; --level-bg: ${c.bgColor}; --level-text: ${c.textColor}">
    <label class="dpi-radio">
      <input type="radio" name="dpi-level" .checked=${c.selected} aria-label=${c.name}
        aria-disabled=${dpi.pending ? 'true' : 'false'} @keydown=${(e) => holdWhilePending(e, dpi.pending)}
        @click=${(e) => keepWhilePending(e, dpi.pending)}
        @change=${(e) => { if (e.target.checked) send(DPI, 'selectLevel', c.index); }}>
      <span class="dpi-radio-text">${c.selected ? dpi.texts.currentDpi : ''}</span>
    </label>
    <div class="dpi-box"><input class="dpi-field" type="number" min=${dpi.slider.min} max=${dpi.slider.max}
      step=${dpi.slider.step} ?readonly=${!c.selected || dpi.pending} tabindex=${c.selected ? '0' : '-1'}
      aria-label=${c.selected ? dpi.texts.currentDpi : c.name}
      .value=${c.selected ? ui.draft ?? dpi.editValue : String(c.value)}
      @input=${(e) => { if (!c.selected) return; setUi({ draft: e.target.value }); send(DPI, 'edit', e.target.value); }}
      @keyup=${(e) => { if (c.selected && e.key === 'Enter') commit(); }}
      @blur=${() => { if (c.selected) commit(); }}>
    </div>
  </div>`;
}

function slider(dpi, ui, setUi) {
  const s = dpi.slider;
  return html`<div class="dpi-slider-row">
    <span class="dpi-speed">${dpi.texts.slow}</span>
    <div class="dpi-slider ${dpi.pending ? 'kit-pending' : ''}"
      style="--level: ${s.color}; --fill: ${fillPercent(s, shownValue(ui.slider, dpi.sliderValue))}%">
      <div class="dpi-marks" aria-hidden="true">${s.marks.map((m) => html`<span class="dpi-mark"
        style="left: ${m.at}%"><span class="dpi-mark-label">${m.value}</span></span>`)}</div>
      ${rangeInput({
        cls: 'dpi-range', min: s.min, max: s.max, step: s.step, value: dpi.sliderValue, held: ui.slider,
        pending: dpi.pending, label: dpi.texts.sliderName, onHold: (held) => setUi({ slider: held }),
        onSlide: (v) => send(DPI, 'slide', v), onCommit: (v) => send(DPI, 'commitSlider', v),
      })}
    </div>
    <span class="dpi-speed">${dpi.texts.fast}</span>
  </div>`;
}
