export function mark(text) { document.title = text; }
