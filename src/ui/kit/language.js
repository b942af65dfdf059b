import { subscribe, send } from './bridge.js';
import { menu } from './menu.js';

let kitTexts = {};

// Names of the kit's own controls, in the page's language (undefined until the state arrives).
export function kitText(key) {
  return kitTexts[key];
}

// Every page: keeps the document's language attribute and hands the language state to render.
export function bindLanguage(render = () => {}) {
  return subscribe('language', (state) => {
    kitTexts = { closeText: state.closeText };
    if (state.documentLang && document.documentElement.lang !== state.documentLang) {
      document.documentElement.lang = state.documentLang;
    }
    render(state);
  });
}

export function changeLanguage(code) {
  send('language', 'changeLanguage', code);
}

// The language menu of a page header, from the `language` object's state (null before it arrives).
export function languageMenu({ state, open, onOpenChange }) {
  return menu({
    id: 'language',
    label: state ? state.menuLabel : '',
    width: 120,
    open,
    items: state ? state.languages.map((l) => ({ label: l.label, value: l.code, checked: l.checked })) : [],
    onOpenChange,
    onSelect: changeLanguage,
  });
}
