// This page's window: queries through the shell's window facility, actions
// through the program's own window commands (the shell refuses window actions
// to the pages), and the window events.

import { errorText, invoke, subscribe, windowLabel, type UnlistenFn } from './bridge';

async function query(command: string): Promise<boolean> {
  return Boolean(await invoke<boolean>(`plugin:window|${command}`, { label: windowLabel() }));
}

export const isMaximized = () => query('is_maximized');
export const isMinimized = () => query('is_minimized');
export const isFocused = () => query('is_focused');

/**
 * A window action: the shell's own call first, then the program's command that
 * does the same. Failures of both are logged and otherwise ignored.
 */
async function action(pluginCommand: string, programCommand: string): Promise<void> {
  try {
    await invoke(`plugin:window|${pluginCommand}`, { label: windowLabel() });
    return;
  } catch {
    /* refused by the shell: use the program's command */
  }
  try {
    await invoke(programCommand);
  } catch (err) {
    console.warn(`${programCommand} failed:`, errorText(err));
  }
}

export const startDragging = () => action('start_dragging', 'app_start_dragging');
export const minimize = () => action('minimize', 'app_minimize');
export const toggleMaximize = () => action('toggle_maximize', 'app_toggle_maximize');
export const close = () => action('close', 'app_close');

/** The window's inner size changed; the payload is whatever the shell reports. */
export const onResized = (handler: (size: unknown) => void): UnlistenFn => subscribe('window:resized', handler);

/** The window gained (true) or lost (false) the input focus. */
export const onFocusChanged = (handler: (focused: boolean) => void): UnlistenFn =>
  subscribe<boolean>('window:focus-changed', (p) => handler(p === true));
