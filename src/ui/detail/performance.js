import { html, nothing } from '/third_party/lit-html/lit-html.js';
import { repeat } from '/third_party/lit-html/directives/repeat.js';
import { send } from '/kit/bridge.js';
import { holdWhilePending, keepWhilePending } from '/kit/pending.js';
import { fillPercent, rangeInput, settle, shownValue } from '/kit/slider.js';
import { toggleSwitch } from '/kit/switch.js';

const PERF = 'performance';

// The sliders of the Performance tab, by their parts of the snapshot.
const SLIDERS = ['sleep', 'debounce'];

// The Performance tab. Its visual state (view.performanceUi): each slider's hand-held position
// (kit/slider.js), under the slider's name.
export function performancePanel(view, show) {
  const p = view.performance;
  if (!p) return nothing;
  const ui = view.performanceUi || {};
  const setUi = (changes) => show({ performanceUi: { ...view.performanceUi, ...changes } });
  const card = (key, part, tip, body) => section(key, part, tip, body, p.pendingText);
  const polling = card('polling', p.polling, p.polling.tip, radios('polling', p.polling,
    (v) => send(PERF, 'choosePollingRate', v)));
  const roller = card('roller', p.roller, p.roller.tip, radios('roller', p.roller,
    (v) => send(PERF, 'chooseRollerDirection', v)));
  if (!p.extended) return html`<div class="perf perf-standard">${polling}${roller}</div>`;

  const sleep = card('sleep', p.sleep, p.sleep.tip, html`<div class="perf-slider-line">
      ${slider('sleep', p.sleep, ui, setUi, 'perf-slider-sleep', (v) => send(PERF, 'slideSleep', v),
        (v) => send(PERF, 'commitSleep', v))}
      <label class="perf-check"><input type="checkbox" .checked=${p.sleep.neverSleep}
        aria-disabled=${p.sleep.pending ? 'true' : 'false'} @click=${(e) => keepWhilePending(e, p.sleep.pending)}
        @change=${(e) => send(PERF, 'setNeverSleep', e.target.checked)}>${p.neverSleepText}</label>
    </div>`);
  const debounce = card('debounce', p.debounce, p.debounce.tip,
    slider('debounce', p.debounce, ui, setUi, 'perf-slider-debounce', (v) => send(PERF, 'slideDebounce', v),
      (v) => send(PERF, 'commitDebounce', v)));
  const lod = card('lod', p.lod, p.lod.tip, radios('lod', p.lod, (v) => send(PERF, 'chooseLiftOff', v), 'perf-radios-wide'));
  const sensor = card('sensor', p.sensor, null, switches(p.sensor.rows, p.switchesEnabled && !p.sensor.pending,
    (key) => send(PERF, 'toggleSensor', key)));
  const mode = card('mode', p.mode, null, switches(p.mode.rows, p.switchesEnabled && !p.mode.pending,
    () => send(PERF, 'toggleEsports')));
  return html`<div class="perf perf-extended">
    <div class="perf-column">${sleep}${polling}${debounce}${lod}</div>
    <div class="perf-column">${sensor}${mode}${roller}</div>
  </div>`;
}

// A card of one control; while its write is pending it is marked busy.
function section(key, { title, pending }, tip, body, pendingText) {
  return html`<section class="perf-card ${pending ? 'kit-pending' : ''}" data-card=${key}
    aria-labelledby="perf-${key}-title" aria-busy=${pending ? 'true' : 'false'}
    title=${pending ? pendingText : nothing}>
    <h2 class="perf-title" id="perf-${key}-title">${title}</h2>
    ${tip ? html`<p class="perf-tip">${tip}</p>` : nothing}
    ${body}
  </section>`;
}

function radios(name, { title, options, value, pending }, choose, extra = '') {
  return html`<div class="perf-radios ${extra}" role="radiogroup" aria-label=${title}>${repeat(options,
    (o) => o.value, (o) => html`<label class="perf-radio"><input type="radio" name="perf-${name}" .value=${String(o.value)}
      .checked=${o.value === value} aria-disabled=${pending ? 'true' : 'false'}
      @keydown=${(e) => holdWhilePending(e, pending)} @click=${(e) => keepWhilePending(e, pending)}
      @change=${(e) => { if (e.target.checked) choose(o.value); }}><span>${o.label}</span></label>`)}
  </div>`;
}

function slider(name, s, ui, setUi, look, slide, commit) {
  const fill = fillPercent(s, shownValue(ui[name], s.value));
  return html`<div class="perf-slider ${look} ${s.inactive ? 'perf-slider-inactive' : ''}" style="--fill: ${fill}%">
    ${rangeInput({
      cls: 'perf-range', min: s.min, max: s.max, value: s.value, held: ui[name], pending: s.pending, label: s.title,
      valueText: s.valueText, onHold: (held) => setUi({ [name]: held }), onSlide: slide, onCommit: commit,
    })}
    <span class="perf-value">${s.valueText}</span>
  </div>`;
}

// The view's changes for a new snapshot: a slider lets go of a position the snapshot now shows.
export function performanceChanges(view, performance) {
  const ui = { ...view.performanceUi };
  for (const name of SLIDERS) if (performance[name]) ui[name] = settle(ui[name], performance[name].value);
  return { performance, performanceUi: ui };
}

function switches(rows, enabled, toggle) {
  return html`<div class="perf-rows">${repeat(rows, (r) => r.key, (r) => html`<div class="perf-row" data-row=${r.key}>
    <div class="perf-row-text"><div class="perf-row-title" id="perf-row-${r.key}">${r.title}</div>
      <div class="perf-row-tip">${r.tip}</div></div>
    ${toggleSwitch({ on: r.on, labelledBy: `perf-row-${r.key}`, describedBy: `perf-state-${r.key}`, disabled: !enabled,
      onToggle: () => toggle(r.key) })}
    <span id="perf-state-${r.key}" hidden>${r.stateText}</span>
  </div>`)}</div>`;
}
