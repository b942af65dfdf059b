import { nothing } from '/third_party/lit-html/lit-html.js';
import { directive, Directive, PartType } from '/third_party/lit-html/directive.js';
import { AsyncDirective } from '/third_party/lit-html/async-directive.js';

// Directives for what a page does beside drawing: listening on the document, taking the focus,
// following a growing list. Each belongs to the part that renders it, so a render only says what
// should hold and the directive starts and stops it as the page changes.

// lit runs a directive while a new element may still sit in a fragment not yet inserted: work on
// the element waits until the render has finished.
const afterRender = (work) => queueMicrotask(work);

// ${listen(target, listeners, { capture })} in a child position: while listeners ({ type: handler })
// is given, target (document, window) has those listeners; null, or the part leaving the page,
// removes them. Handlers may be new functions on every render: the latest are the ones called.
class Listen extends AsyncDirective {
  render() {
    return nothing;
  }

  update(part, [target, listeners, { capture = true } = {}]) {
    this.listeners = listeners || null;
    const wanted = listeners ? { target, types: Object.keys(listeners).sort().join(), capture } : null;
    this.wanted = wanted;
    if (this.isConnected) this.apply(wanted);
    return nothing;
  }

  apply(wanted) {
    const now = this.installed;
    if (now && wanted && now.target === wanted.target && now.types === wanted.types && now.capture === wanted.capture) {
      return;
    }
    if (now) for (const [type, fn] of now.handlers) now.target.removeEventListener(type, fn, now.capture);
    this.installed = null;
    if (!wanted) return;
    const handlers = Object.keys(this.listeners).map((type) => [type, (event) => {
      if (this.listeners && this.listeners[type]) this.listeners[type](event);
    }]);
    for (const [type, fn] of handlers) wanted.target.addEventListener(type, fn, wanted.capture);
    this.installed = { ...wanted, handlers };
  }

  disconnected() {
    this.apply(null);
  }

  reconnected() {
    this.apply(this.wanted);
  }
}
export const listen = directive(Listen);

// <input ${focusOnShow()}>: the element takes the focus once, when it appears. An element that
// appears with the view model's answer is focused when that answer is rendered.
class FocusOnShow extends Directive {
  constructor(part) {
    super(part);
    if (part.type !== PartType.ELEMENT) throw new Error('focusOnShow() belongs on an element');
  }

  render() {
    return nothing;
  }

  update(part) {
    if (this.element !== part.element) {
      const element = (this.element = part.element);
      afterRender(() => {
        if (element.isConnected && document.activeElement !== element) element.focus();
      });
    }
    return nothing;
  }
}
export const focusOnShow = directive(FocusOnShow);

// <div ${keepAtEnd(count, follow)}>: while follow is true, the element scrolls to its end each
// time count grows, so the newest entry stays in view.
class KeepAtEnd extends Directive {
  constructor(part) {
    super(part);
    if (part.type !== PartType.ELEMENT) throw new Error('keepAtEnd() belongs on an element');
    this.count = 0;
  }

  render() {
    return nothing;
  }

  update(part, [count, follow]) {
    const grew = count > this.count;
    this.count = count;
    if (grew && follow) {
      const element = part.element;
      afterRender(() => {
        element.scrollTop = element.scrollHeight;
      });
    }
    return nothing;
  }
}
export const keepAtEnd = directive(KeepAtEnd);
