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

// <div role="dialog" ${modal(onCancel, { returnTo })}>: while the element is in the page it is a
// modal dialog. As it appears, the focus moves into it (its text field, else its first control
// that is not destructive, else the dialog itself) and the rest of the page turns inert; Tab and
// Shift+Tab go round inside it and Escape calls onCancel. As it leaves, the focus goes back to
// the element that had it before, or, when that is gone, to the first of the returnTo selectors
// that matches a usable element. The view models open and close dialogs, so all of this follows
// the element, not the clicks. A dialog opened inside another takes over until it leaves.
const modals = [];
const TEXT_FIELD = 'input:not([type]), input[type=text], input[type=search], textarea';
const FOCUSABLE = 'button, [href], input, select, textarea, [tabindex]';
const DESTRUCTIVE = '.kit-button-danger';

// Shown and enabled: it can take the focus from a script.
function operable(element) {
  return !!element && element.isConnected && !element.disabled && !element.closest('[inert]')
    && element.getClientRects().length > 0 && getComputedStyle(element).visibility !== 'hidden';
}

// ... and Tab reaches it.
function usable(element) {
  return operable(element) && element.tabIndex >= 0;
}

function focusables(root) {
  return [...root.querySelectorAll(FOCUSABLE)].filter(usable);
}

// Every sibling of the element and of its ancestors up to the body, except live regions (the
// notices must still be heard); the ones this call made inert, to be given back.
function inertAround(element) {
  const made = [];
  for (let node = element; node.parentElement && node !== document.body; node = node.parentElement) {
    for (const sibling of node.parentElement.children) {
      if (sibling === node || sibling.inert || sibling.hasAttribute('aria-live')) continue;
      sibling.inert = true;
      made.push(sibling);
    }
  }
  return made;
}

function onModalKey(event) {
  const top = modals[modals.length - 1];
  if (!top || event.defaultPrevented) return;
  if (event.key === 'Escape') {
    event.preventDefault();
    if (top.onCancel) top.onCancel();
  } else if (event.key === 'Tab') {
    top.wrap(event);
  }
}

class Modal extends AsyncDirective {
  constructor(part) {
    super(part);
    if (part.type !== PartType.ELEMENT) throw new Error('modal() belongs on an element');
  }

  render() {
    return nothing;
  }

  update(part, [onCancel, { returnTo = [] } = {}]) {
    this.onCancel = onCancel;
    this.returnTo = returnTo;
    if (this.element !== part.element) {
      this.close();
      this.element = part.element;
      this.open();
    }
    return nothing;
  }

  // Runs while the page is being rendered, before any focus moves into the new dialog.
  open() {
    const active = document.activeElement;
    this.opener = active && active !== document.body && !this.element.contains(active) ? active : null;
    if (modals.length === 0) document.addEventListener('keydown', onModalKey);
    modals.push(this);
    afterRender(() => {
      if (!modals.includes(this) || !this.element.isConnected) return;
      this.made = inertAround(this.element);
      this.focusInside();
    });
  }

  close() {
    const at = modals.indexOf(this);
    if (at < 0) return;
    modals.splice(at, 1);
    if (modals.length === 0) document.removeEventListener('keydown', onModalKey);
    for (const element of this.made || []) element.inert = false;
    this.made = null;
    const { element, opener, returnTo } = this;
    // After the render, when every dialog leaving with this one has left too.
    afterRender(() => {
      const active = document.activeElement;
      if (active && active !== document.body && !element.contains(active)) return;
      const top = modals[modals.length - 1];
      const back = [opener, ...returnTo.map((selector) => document.querySelector(selector))]
        .find((candidate) => usable(candidate) && (!top || top.element.contains(candidate)));
      if (back) back.focus();
      else if (top) top.focusInside();
    });
  }

  focusInside() {
    const dialog = this.element;
    if (dialog.contains(document.activeElement) && document.activeElement !== dialog) return;
    const controls = focusables(dialog);
    const calm = controls.filter((control) => !control.matches(DESTRUCTIVE));
    const target = controls.find((control) => control.matches(TEXT_FIELD))
      || calm.find((control) => !control.matches('.kit-dialog-close')) || calm[0];
    if (target) {
      target.focus();
      return;
    }
    if (!dialog.hasAttribute('tabindex')) dialog.setAttribute('tabindex', '-1');
    dialog.focus();
  }

  wrap(event) {
    const controls = focusables(this.element);
    const active = document.activeElement;
    if (controls.length === 0) {
      event.preventDefault();
      this.element.focus();
      return;
    }
    const first = controls[0];
    const last = controls[controls.length - 1];
    const inside = this.element.contains(active) && active !== this.element;
    const leaving = !inside || active === (event.shiftKey ? first : last);
    if (leaving) {
      event.preventDefault();
      (event.shiftKey ? last : first).focus();
    }
  }

  disconnected() {
    this.close();
  }

  reconnected() {
    this.open();
  }
}
export const modal = directive(Modal);

// <div ${menuButton({ open, onOpenChange, trigger, returnTo, clickOpens })}> on the element that holds a menu
// button (the trigger selector, '[aria-haspopup]' unless told) and its [role=menu], which is
// rendered only while open: the WAI-ARIA menu button. Activating the button, or ArrowDown on it,
// opens the menu with the focus on its first item, ArrowUp on its last; ArrowUp, ArrowDown, Home
// and End move between the items; Escape closes it with the focus on the button; focus leaving the
// element closes it. When the menu closes with the focus in it (an item was chosen), the focus
// goes back to the button, or, when the button has gone, to the first of the returnTo selectors
// that matches a usable element. A menu that opens on hover leaves the focus where it is, and so
// does a click on a trigger whose click does something else (clickOpens false).
const MENU_ITEM = '[role=menuitem], [role=menuitemradio], [role=menuitemcheckbox]';

class MenuButton extends AsyncDirective {
  constructor(part) {
    super(part);
    if (part.type !== PartType.ELEMENT) throw new Error('menuButton() belongs on an element');
    this.want = null;
    this.onKey = (event) => this.key(event);
    this.onClick = (event) => this.click(event);
    this.onFocusOut = (event) => {
      if (this.open && !this.element.contains(event.relatedTarget)) this.onOpenChange(false);
    };
  }

  render() {
    return nothing;
  }

  update(part, [{ open = false, onOpenChange, trigger = '[aria-haspopup]', returnTo = [], clickOpens = true }]) {
    if (this.element !== part.element) {
      this.detach();
      this.element = part.element;
      this.attach();
    }
    const closing = this.open && !open;
    const menuHadFocus = closing && !!this.menu() && this.menu().contains(document.activeElement);
    Object.assign(this, { open, onOpenChange, trigger, returnTo, clickOpens });
    if (menuHadFocus) afterRender(() => this.focusBack());
    afterRender(() => this.settle());
    return nothing;
  }

  attach() {
    this.element.addEventListener('keydown', this.onKey);
    this.element.addEventListener('click', this.onClick);
    this.element.addEventListener('focusout', this.onFocusOut);
  }

  detach() {
    if (!this.element) return;
    this.element.removeEventListener('keydown', this.onKey);
    this.element.removeEventListener('click', this.onClick);
    this.element.removeEventListener('focusout', this.onFocusOut);
  }

  button() {
    return this.element.querySelector(this.trigger);
  }

  menu() {
    return this.element.querySelector('[role=menu]');
  }

  items() {
    const menu = this.menu();
    return menu ? [...menu.querySelectorAll(MENU_ITEM)].filter(operable) : [];
  }

  // Moves the focus to the item a request asked for once the menu is there.
  settle() {
    if (!this.want) return;
    const items = this.items();
    if (!this.open || items.length === 0) {
      if (!this.open) this.want = null;
      return;
    }
    (this.want === 'last' ? items[items.length - 1] : items[0]).focus();
    this.want = null;
  }

  focusBack() {
    const active = document.activeElement;
    if (active && active !== document.body && active.isConnected) return;
    const back = [this.button(), ...this.returnTo.map((selector) => document.querySelector(selector))]
      .find(operable);
    if (back) back.focus();
  }

  request(which) {
    this.want = which;
    if (!this.open) this.onOpenChange(true);
    afterRender(() => this.settle());
  }

  click(event) {
    const button = this.button();
    if (this.clickOpens && button && button.contains(event.target) && this.open) this.request('first');
  }

  key(event) {
    if (event.defaultPrevented) return;
    const button = this.button();
    const menu = this.menu();
    if (button && button.contains(event.target)) {
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        event.preventDefault();
        this.request(event.key === 'ArrowDown' ? 'first' : 'last');
      } else if (event.key === 'Escape' && this.open) {
        event.preventDefault();
        this.onOpenChange(false);
      }
      return;
    }
    if (!menu || !menu.contains(event.target)) return;
    const items = this.items();
    const at = items.indexOf(document.activeElement);
    const to = {
      ArrowDown: (at + 1) % items.length,
      ArrowUp: (at - 1 + items.length) % items.length,
      Home: 0,
      End: items.length - 1,
    }[event.key];
    if (to !== undefined && items.length > 0) {
      event.preventDefault();
      items[to].focus();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      this.onOpenChange(false);
      afterRender(() => {
        const back = this.button();
        if (operable(back)) back.focus();
      });
    }
  }

  disconnected() {
    this.detach();
  }

  reconnected() {
    this.attach();
  }
}
export const menuButton = directive(MenuButton);
