import { html, render } from '/third_party/lit-html/lit-html.js';
import { repeat } from '/third_party/lit-html/directives/repeat.js';
import { subscribe, send, on } from '/kit/bridge.js';
import { button } from '/kit/button.js';
import { bindNotices } from '/kit/notices.js';
import { bindLanguage, languageMenu } from '/kit/language.js';
import { startBackground } from '/home/background.js';

const HOME = 'home';

// What the page shows: the two view models' snapshots (null until they arrive) and the one
// purely visual piece of its own, whether the language menu is open.
const view = { home: null, language: null, languageMenuOpen: false };
const root = document.getElementById('home');
let firstCardReported = false;

function show(changes) {
  Object.assign(view, changes);
  render(homePage(view), root);
  if (!firstCardReported && view.home && view.home.cards.length > 0) {
    firstCardReported = true;
    performance.mark('orvik-first-card-rendered');
    // After the frame that shows the card has been produced.
    requestAnimationFrame(() => setTimeout(() => send(HOME, 'reportFirstCardDrawn'), 0));
  }
}

function homePage({ home, language, languageMenuOpen }) {
  const assetBase = home ? home.assetBase : '.';
  return html`<header class="home-header">
      <img class="home-logo" src="${assetBase}/logo.png" alt="Driver-Orvik">
      ${languageMenu({
        state: language,
        open: languageMenuOpen,
        onOpenChange: (open) => show({ languageMenuOpen: open }),
      })}
    </header>
    <main class="home-center">
      <div class="home-add">
        ${button({
          text: home ? home.addDeviceText : '',
          icon: plusSquareIcon,
          busy: home ? home.busy : false,
          onClick: () => send(HOME, 'addDevice'),
        })}
        <div class="home-line" id="status-line">${home ? home.statusText : ''}</div>
      </div>
      ${home && home.disconnected ? html`<div class="home-disconnected" role="alert">
        <span>${home.disconnected.text}</span>
        <button type="button" class="kit-button kit-button-secondary"
          @click=${() => send(HOME, 'dismissDisconnected')}>${home.disconnected.closeText}</button>
      </div>` : ''}
      <div class="home-cards">${repeat(home ? home.cards : [], (card) => card.key, deviceCard)}</div>
    </main>`;
}

function deviceCard({ key, name, picture, pictureAlt }) {
  return html`<button type="button" class="home-card" data-key=${key} @click=${() => send(HOME, 'openDevice', key)}>
    <div class="home-card-name" title=${name}>${name}</div>
    <img class="home-card-picture" src=${picture} alt=${pictureAlt}>
  </button>`;
}

const plusSquareIcon = html`<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2"
  stroke-linecap="round" aria-hidden="true"><path d="M5 3h14a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z"/><path
  d="M12 8v8"/><path d="M8 12h8"/></svg>`;

startBackground(document.getElementById('background'));
show({});

subscribe(HOME, (home) => {
  if (!view.home) performance.mark('orvik-home-state');
  show({ home });
}).catch((err) => console.error(err));
// A new language closes the menu, whichever way it was chosen (the tray has its own list).
bindLanguage((language) => show({
  language,
  languageMenuOpen: view.language && view.language.lang === language.lang ? view.languageMenuOpen : false,
})).catch((err) => console.error(err));
on(HOME, 'navigate', (target) => window.location.assign(target)).catch((err) => console.error(err));
bindNotices(HOME).catch((err) => console.error(err));
