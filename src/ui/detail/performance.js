import { html, nothing } from '/third_party/lit-html/lit-html.js';
import { repeat } from '/third_party/lit-html/directives/repeat.js';
import { send } from '/kit/bridge.js';
import { MOVE_KEYS, holdWhilePending, keepWhilePending } from '/kit/pending.js';

const PERF = 'performance';

// The Performance tab. Its visual state (view.performanceUi): each slider's position from the
// user's hand until the snapshot shows it, and whether keys are moving it.
export function performancePanel(view, show) {
  const p = view.performance;
  if (!p) return nothing;
  if (!view.performanceUi) view.performanceUi = {};
  const ui = view.performanceUi;
  const setUi = (changes) => show({ performanceUi: Object.assign(ui, changes) });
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

// A slider shows the position the user gave it until the view model's snapshot has caught up
// with it, so a snapshot still on its way never moves the thumb back.
function slider(name, s, ui, setUi, look, slide, commit) {
  const active = `${name}Active`;
  const keying = `${name}Keying`;
  if (ui[name] !== undefined && !ui[active] && ui[name] === s.value) ui[name] = undefined;
  const value = ui[name] ?? s.value;
  const fill = s.max > s.min ? ((value - s.min) / (s.max - s.min)) * 100 : 0;
  const done = (v) => { setUi({ [name]: v, [active]: false, [keying]: false }); commit(v); };
  return html`<div class="perf-slider ${look} ${s.inactive ? 'perf-slider-inactive' : ''}" style="--fill: ${fill}%">
    <input class="perf-range" type="range" min=${s.min} max=${s.max} step="1" .value=${String(value)} aria-label=${s.title}
      aria-valuetext=${s.valueText} aria-disabled=${s.pending ? 'true' : 'false'}
      @input=${(e) => { const v = Number(e.target.value); setUi({ [name]: v, [active]: true }); slide(v); }}
      @change=${(e) => { if (!ui[keying]) done(Number(e.target.value)); }}
      @keydown=${(e) => { if (!holdWhilePending(e, s.pending) && MOVE_KEYS.has(e.key)) ui[keying] = true; }}
      @keyup=${(e) => { if (!s.pending && MOVE_KEYS.has(e.key)) done(Number(e.target.value)); }}>
    <span class="perf-value">${s.valueText}</span>
  </div>`;
}

function switches(rows, enabled, toggle) {
  return html`<div class="perf-rows">${repeat(rows, (r) => r.key, (r) => html`<div class="perf-row" data-row=${r.key}>
    <div class="perf-row-text"><div class="perf-row-title" id="perf-row-${r.key}">${r.title}</div>
      <div class="perf-row-tip">${r.tip}</div></div>
    <button type="button" role="switch" class="perf-switch" aria-checked=${r.on ? 'true' : 'false'}
      aria-labelledby="perf-row-${r.key}" aria-disabled=${enabled ? 'false' : 'true'}
      @click=${() => toggle(r.key)}><span class="perf-switch-knob"></span></button>
  </div>`)}</div>`;
}
