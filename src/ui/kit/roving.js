import { nothing } from '/third_party/lit-html/lit-html.js';
import { directive, PartType } from '/third_party/lit-html/directive.js';
import { AsyncDirective } from '/third_party/lit-html/async-directive.js';

// <div role="tablist" ${roving({ items, selected, activate, grid, typeahead })}>: a set of
// controls that costs one Tab stop, with arrow keys moving between them (roving tabindex).
//   items      selector of the controls inside the element ('[role=tab]' unless told)
//   selected   selector of the control that holds the Tab stop (a tab bar's selected tab); in a
//              grid only until the focus has been inside
//   activate   moving to a control also clicks it: a tab bar selects as the focus moves, and the
//              view model decides what is selected
//   grid       controls sit in [role=row] elements: Left/Right stay in the row, Up/Down go to the
//              row above or below, Home/End to the row's ends and Ctrl+Home/End to the grid's.
//              Without it the controls form one row that wraps round, as a tab bar does.
//   typeahead  selector of the controls a printable key jumps to by the start of their text
// The page renders the controls; which one holds the Tab stop is settled after every render, so
// a control that appears with a new snapshot never becomes a Tab stop of its own.
const TYPEAHEAD_MS = 700;

function reachable(element) {
  return element.isConnected && !element.disabled && element.getClientRects().length > 0;
}

function rowsOf(items) {
  const rows = new Map();
  for (const item of items) {
    const row = item.closest('[role=row]');
    if (!rows.has(row)) rows.set(row, []);
    rows.get(row).push(item);
  }
  return [...rows.values()];
}

class Roving extends AsyncDirective {
  constructor(part) {
    super(part);
    if (part.type !== PartType.ELEMENT) throw new Error('roving() belongs on an element');
    this.onKey = (event) => this.key(event);
    this.onFocus = (event) => this.focused(event);
    this.typed = { text: '', at: -Infinity };
  }

  render() {
    return nothing;
  }

  update(part, [options = {}]) {
    this.options = { items: '[role=tab]', ...options };
    if (this.element !== part.element) {
      this.detach();
      this.element = part.element;
      this.last = null;
      if (this.isConnected) this.attach();
    }
    // lit may still be inserting the controls: settle once the render is done.
    queueMicrotask(() => this.settle());
    return nothing;
  }

  attach() {
    this.element.addEventListener('keydown', this.onKey);
    this.element.addEventListener('focusin', this.onFocus);
  }

  detach() {
    if (!this.element) return;
    this.element.removeEventListener('keydown', this.onKey);
    this.element.removeEventListener('focusin', this.onFocus);
  }

  disconnected() {
    this.detach();
  }

  reconnected() {
    this.attach();
  }

  controls() {
    return [...this.element.querySelectorAll(this.options.items)];
  }

  // The control that takes the focus when Tab comes in.
  stop(reachables) {
    const { selected, activate } = this.options;
    const chosen = selected ? reachables.find((c) => c.matches(selected)) : undefined;
    if (activate && chosen) return chosen;
    if (this.last && reachables.includes(this.last)) return this.last;
    return chosen || reachables[0];
  }

  settle(stop) {
    if (!this.element || !this.element.isConnected) return;
    const all = this.controls();
    const target = stop || this.stop(all.filter(reachable));
    // Written only where it changes: this runs after every render of the page.
    for (const control of all) {
      const index = control === target ? 0 : -1;
      if (control.tabIndex !== index) control.tabIndex = index;
    }
  }

  focused(event) {
    const control = this.controls().find((c) => c === event.target);
    if (!control) return;
    this.last = control;
    if (!this.options.activate) this.settle(control);
  }

  key(event) {
    if (event.defaultPrevented || event.altKey || event.metaKey) return;
    const controls = this.controls().filter(reachable);
    const from = controls.find((c) => c === event.target);
    if (!from) return;
    const to = this.target(event, controls, from);
    if (to === undefined) return;
    // A key that has a meaning here never scrolls the list, even at its ends.
    event.preventDefault();
    if (!to || to === from) return;
    this.last = to;
    if (!this.options.activate) this.settle(to);
    to.focus();
    if (this.options.activate) to.click();
  }

  // Where the key moves the focus: a control, null (nowhere, but the key is ours) or undefined
  // (not ours).
  target(event, controls, from) {
    const { grid } = this.options;
    const rows = grid ? rowsOf(controls) : [controls];
    const r = rows.findIndex((row) => row.includes(from));
    const row = rows[r];
    const c = row.indexOf(from);
    const wrap = (i) => row[(i + row.length) % row.length];
    const across = (other) => (other ? other[Math.min(c, other.length - 1)] : null);
    switch (event.key) {
      case 'ArrowRight': return grid ? row[c + 1] || null : wrap(c + 1);
      case 'ArrowLeft': return grid ? row[c - 1] || null : wrap(c - 1);
      case 'ArrowDown': return grid ? across(rows[r + 1]) : undefined;
      case 'ArrowUp': return grid ? across(rows[r - 1]) : undefined;
      case 'Home': return event.ctrlKey || !grid ? controls[0] : row[0];
      case 'End': return event.ctrlKey || !grid ? controls[controls.length - 1] : row[row.length - 1];
      default: return this.typeahead(event, controls, from);
    }
  }

  // Printable keys typed in quick succession spell the start of a control's text; the same key
  // again goes on to the next control that starts with it.
  typeahead(event, controls, from) {
    const { typeahead } = this.options;
    if (!typeahead || event.ctrlKey || event.key.length !== 1 || event.key === ' ') return undefined;
    const key = event.key.toLocaleLowerCase();
    const fresh = event.timeStamp - this.typed.at > TYPEAHEAD_MS;
    this.typed = { text: fresh ? key : this.typed.text + key, at: event.timeStamp };
    const repeated = [...this.typed.text].every((ch) => ch === key);
    const wanted = repeated ? key : this.typed.text;
    const candidates = controls.filter((c) => c.matches(typeahead));
    const start = candidates.indexOf(from);
    // A new search starts after the focused control; a longer one may stay on it.
    const offset = repeated ? 1 : 0;
    for (let i = 0; i < candidates.length; ++i) {
      const candidate = candidates[(start + offset + i + candidates.length) % candidates.length];
      if (candidate.textContent.trim().toLocaleLowerCase().startsWith(wanted)) return candidate;
    }
    return null;
  }
}
export const roving = directive(Roving);
