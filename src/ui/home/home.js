import { subscribe, send, on } from '/kit/bridge.js';
import { createButton } from '/kit/button.js';
import { createMenu } from '/kit/menu.js';
import { bindNotices } from '/kit/notices.js';
import { bindLanguage, changeLanguage } from '/kit/language.js';
import { startBackground } from '/home/background.js';

const HOME = 'home';

startBackground(document.getElementById('background'));

// Language menu: rebuilt (closed) whenever the language state moves to a new generation.
let languageState = null;
let menuGeneration = null;
const menu = createMenu({
  width: 120,
  items: () => (languageState ? languageState.languages : []).map((l) => ({
    label: l.label, value: l.code, checked: l.checked,
  })),
  onSelect: (code) => changeLanguage(code),
});
document.getElementById('language').replaceWith(menu.element);

bindLanguage((state) => {
  languageState = state;
  menu.setLabel(state.menuLabel);
  if (menuGeneration !== state.menuGeneration) {
    menuGeneration = state.menuGeneration;
    menu.rebuild();
  }
}).catch((err) => console.error(err));

const addButton = createButton({
  icon: plusSquareIcon,
  onClick: () => send(HOME, 'addDevice'),
});
document.getElementById('add-device').replaceWith(addButton.element);

const logo = document.getElementById('logo');
const statusLine = document.getElementById('status-line');
const tip = document.getElementById('tip');
const cardArea = document.getElementById('cards');
const cards = new Map(); // key -> element
let firstCardReported = false;

function renderCards(list) {
  const keep = new Set(list.map((c) => c.key));
  for (const [key, el] of cards) {
    if (!keep.has(key)) { el.remove(); cards.delete(key); }
  }
  let previous = null;
  for (const card of list) {
    let el = cards.get(card.key);
    if (!el) {
      el = createCard(card.key);
      cards.set(card.key, el);
    }
    updateCard(el, card);
    const next = previous ? previous.nextSibling : cardArea.firstChild;
    if (next !== el) cardArea.insertBefore(el, next);
    previous = el;
  }
  if (!firstCardReported && list.length > 0) {
    firstCardReported = true;
    // After the frame that shows the card has been produced.
    requestAnimationFrame(() => setTimeout(() => send(HOME, 'reportFirstCardDrawn'), 0));
  }
}

function createCard(key) {
  const el = document.createElement('button');
  el.type = 'button';
  el.className = 'device-card';
  el.dataset.key = key;
  const name = document.createElement('div');
  name.className = 'device-card-name';
  const img = document.createElement('img');
  img.className = 'device-card-picture';
  el.append(name, img);
  el.addEventListener('click', () => send(HOME, 'openDevice', key));
  return el;
}

function updateCard(el, card) {
  const [name, img] = el.children;
  if (name.textContent !== card.name) { name.textContent = card.name; name.title = card.name; }
  if (img.getAttribute('src') !== card.picture) img.setAttribute('src', card.picture);
  if (img.alt !== card.pictureAlt) img.alt = card.pictureAlt;
}

subscribe(HOME, (state) => {
  const logoSrc = `${state.assetBase}/logo.png`;
  if (logo.getAttribute('src') !== logoSrc) logo.setAttribute('src', logoSrc);
  addButton.setText(state.addDeviceText);
  addButton.setBusy(state.busy);
  statusLine.textContent = state.statusText;
  tip.textContent = state.tip;
  renderCards(state.cards);
}).catch((err) => console.error(err));

on(HOME, 'navigate', (target) => window.location.assign(target)).catch((err) => console.error(err));
bindNotices(HOME).catch((err) => console.error(err));

function plusSquareIcon() {
  const ns = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(ns, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('fill', 'none');
  svg.setAttribute('stroke', 'currentColor');
  svg.setAttribute('stroke-width', '2');
  svg.setAttribute('stroke-linecap', 'round');
  for (const d of ['M5 3h14a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z', 'M12 8v8', 'M8 12h8']) {
    const path = document.createElementNS(ns, 'path');
    path.setAttribute('d', d);
    svg.append(path);
  }
  return svg;
}
