// Native file and message dialogs of the shell's dialog facility.

import { invoke } from './bridge';

export interface OpenDialogOptions {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  defaultPath?: string;
  filters?: { name: string; extensions: string[] }[];
}

/**
 * Shows the file-open dialog. Resolves to the chosen paths (an empty list when
 * the user cancels); rejects with the error text when the shell refuses.
 */
export async function openDialog(options: OpenDialogOptions = {}): Promise<string[]> {
  const picked = await invoke<string | string[] | null>('plugin:dialog|open', { options });
  if (picked == null) return [];
  return (Array.isArray(picked) ? picked : [picked]).filter((p): p is string => typeof p === 'string');
}

export interface MessageDialogOptions {
  title?: string;
  kind?: 'info' | 'warning' | 'error';
  okLabel?: string;
}

/** Shows a native message box and resolves when it is closed. */
export async function messageDialog(message: string, options: MessageDialogOptions = {}): Promise<void> {
  await invoke('plugin:dialog|message', { message, ...options });
}
