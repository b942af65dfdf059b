import { html, nothing } from '/third_party/lit-html/lit-html.js';
import { MOVE_KEYS, holdWhilePending } from '/kit/pending.js';

// A range input whose thumb stays where the user's hand put it until the view model's snapshot has
// caught up with it, so a snapshot still on its way never moves the thumb back. The page keeps the
// hand's part, `held` ({ value, active, keying }), in its view:
// - value: the user's position, shown until a snapshot shows it (undefined when there is none);
// - active: a pointer is moving the thumb, which is committed on release;
// - keying: keys move it, and it is committed as each key comes up (not on every change).

// The value the thumb shows.
export function shownValue(held, value) {
  return held && held.value !== undefined && (held.active || held.value !== value) ? held.value : value;
}

// What is still held once the snapshot shows `value`: the hand's position is dropped when the
// snapshot has it.
export function settle(held, value) {
  if (!held || held.value === undefined || held.active || held.value !== value) return held;
  return { ...held, value: undefined };
}

// The filled share of the track, in percent.
export function fillPercent({ min, max }, value) {
  return max > min ? ((value - min) / (max - min)) * 100 : 0;
}

//   rangeInput({ cls, min, max, step, value, held, pending, label, valueText, onHold, onSlide, onCommit })
// value: the snapshot's; onHold(held) stores the hand's part; onSlide(v) while it moves;
// onCommit(v) once it is released or a key comes up.
export function rangeInput({ cls, min, max, step = 1, value, held, pending = false, label, valueText, onHold, onSlide,
  onCommit }) {
  const shown = shownValue(held, value);
  const commit = (v) => {
    onHold(settle({ value: v, active: false, keying: false }, value));
    onCommit(v);
  };
  return html`<input class=${cls} type="range" min=${min} max=${max} step=${step} .value=${String(shown)}
    aria-label=${label} aria-valuetext=${valueText ?? nothing} aria-disabled=${pending ? 'true' : 'false'}
    @input=${(e) => {
      const v = Number(e.target.value);
      onHold({ ...held, value: v, active: true });
      onSlide(v);
    }}
    @change=${(e) => { if (!(held && held.keying)) commit(Number(e.target.value)); }}
    @keydown=${(e) => {
      if (!holdWhilePending(e, pending) && MOVE_KEYS.has(e.key)) onHold({ ...held, keying: true });
    }}
    @keyup=${(e) => { if (!pending && MOVE_KEYS.has(e.key)) commit(Number(e.target.value)); }}>`;
}
