// The small progress window: shown while a transfer is active and the main
// window is minimized or has lost the focus, closed on any other change.

import { appWindow, closeFloatingWindow, showFloatingWindow } from '../shell';
import { isActive, type MainState } from './mainState';

export async function syncFloatingWindow(s: MainState): Promise<void> {
  try {
    const active = isActive(s);
    const [minimized, focused] = await Promise.all([appWindow.isMinimized(), appWindow.isFocused()]);
    if (active && (minimized || !focused)) await showFloatingWindow();
    else await closeFloatingWindow();
  } catch {
    /* the floating window is a convenience: a failure changes nothing */
  }
}

/** Follows the main window's size and focus; returns the function that stops following. */
export function followMainWindow(s: MainState): () => void {
  const sync = () => {
    syncFloatingWindow(s);
  };
  const stops = [appWindow.onResized(sync), appWindow.onFocusChanged(sync)];
  return () => stops.forEach((stop) => stop());
}
