// The small progress window: shown while a transfer is active and the main
// window is minimized or has lost the focus, closed on any other change.

import { appWindow, closeFloatingWindow, emit, MAIN_TRANSFER_ENDED, showFloatingWindow } from '../shell';
import { isActive, type MainState } from './mainState';

/**
 * Shows or closes the floating window for the main window's state. A change of
 * size says nothing about the focus: a window coming back from the taskbar is
 * resized before the window manager gives it the focus, and reading "not
 * focused" then would bring the floating window straight back (and minimize
 * the main window again). So only a focus change counts the focus.
 */
export async function syncFloatingWindow(s: MainState, countFocus = true): Promise<void> {
  try {
    const active = isActive(s);
    const [minimized, focused] = await Promise.all([appWindow.isMinimized(), appWindow.isFocused()]);
    if (active && (minimized || (countFocus && !focused))) await showFloatingWindow();
    else await closeFloatingWindow();
  } catch {
    /* the floating window is a convenience: a failure changes nothing */
  }
}

/** Follows the main window's size and focus; returns the function that stops following. */
export function followMainWindow(s: MainState): () => void {
  const stops = [
    appWindow.onResized(() => void syncFloatingWindow(s, false)),
    appWindow.onFocusChanged(() => void syncFloatingWindow(s)),
  ];
  return () => stops.forEach((stop) => stop());
}

/**
 * Tells the floating window that the transfer or request this window follows
 * is over, whatever ended it (a refusal, a lost connection this window follows,
 * the network going, the user answering another peer). The bubble follows this
 * window rather than the native events alone, so it neither stays after an end
 * it cannot see nor leaves for a connection this window does not follow.
 */
export function tellFloatingTransferEnded(): void {
  emit(MAIN_TRANSFER_ENDED, {}).catch(() => {
    /* no floating window to tell */
  });
}
