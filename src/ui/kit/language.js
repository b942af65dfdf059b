import { subscribe, send } from './bridge.js';

// Every page: keeps the document's language attribute and hands the language state to render.
export function bindLanguage(render = () => {}) {
  return subscribe('language', (state) => {
    if (state.documentLang && document.documentElement.lang !== state.documentLang) {
      document.documentElement.lang = state.documentLang;
    }
    render(state);
  });
}

export function changeLanguage(code) {
  send('language', 'changeLanguage', code);
}
