// This page's window: queries through the shell's window facility, actions
// through the program's own window commands (the shell refuses window actions
// to the pages), and the window events.

import { invoke, subscribe, windowLabel, type UnlistenFn } from './bridge';

const shellWindow = (command: string) => invoke(`plugin:window|${command}`, { label: windowLabel() });

async function query(command: string): Promise<boolean> {
  return Boolean(await shellWindow(command));
}

export const isMaximized = () => query('is_maximized');
export const isMinimized = () => query('is_minimized');
export const isFocused = () => query('is_focused');

/**
 * A window action: the shell's own call first, then the program's command that
 * does the same. A refusal by the shell is silent; a failure of the program's
 * command rejects with its error text, and the caller decides what to say.
 */
async function action(pluginCommand: string, programCommand: string): Promise<void> {
  try {
    await shellWindow(pluginCommand);
    return;
  } catch {
    /* refused by the shell: use the program's command */
  }
  await invoke(programCommand);
}

export const startDragging = () => action('start_dragging', 'app_start_dragging');
export const minimize = () => action('minimize', 'app_minimize');
export const close = () => action('close', 'app_close');

/** Whether the window is maximized: the shell's query, else the program's. Rejects when both fail. */
export async function readMaximized(): Promise<boolean> {
  try {
    return await isMaximized();
  } catch {
    return Boolean(await invoke<boolean>('app_is_maximized'));
  }
}

/**
 * Toggles the maximized state and answers the state it reports afterwards:
 * the shell's toggle and query, or, when either fails, the program's toggle and
 * query. Rejects with the error text when the program's commands fail.
 */
export async function toggleMaximize(): Promise<boolean> {
  try {
    await shellWindow('toggle_maximize');
    return await isMaximized();
  } catch {
    /* refused by the shell: use the program's commands */
  }
  await invoke('app_toggle_maximize');
  return Boolean(await invoke<boolean>('app_is_maximized'));
}

/** The window's inner size changed; the payload is whatever the shell reports. */
export const onResized = (handler: (size: unknown) => void): UnlistenFn => subscribe('window:resized', handler);

/** The window gained (true) or lost (false) the input focus. */
export const onFocusChanged = (handler: (focused: boolean) => void): UnlistenFn =>
  subscribe<boolean>('window:focus-changed', (p) => handler(p === true));
