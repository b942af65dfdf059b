// Controls whose write to the mouse is pending (the view model's snapshot says so): they keep the
// keyboard's focus, which a disabled input would lose, but do not move.

// Keys that move a focused range input or radio group.
export const MOVE_KEYS = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp',
  'PageDown']);

// For keydown: true when the key was held back because the control is pending.
export function holdWhilePending(event, pending) {
  if (!pending || !MOVE_KEYS.has(event.key)) return false;
  event.preventDefault();
  return true;
}

// For click: a pending checkbox or radio keeps its state.
export function keepWhilePending(event, pending) {
  if (pending) event.preventDefault();
}
