// Files another program hands to this one (at start, or later through a second
// start): into the selection when a connection is ready, else into the lobby.

import { t } from '../i18n';
import { errorText } from '../shell';
import { entriesOf, sharedBatch, unlisted } from './fileEntries';
import { isConnectedToDevice, isRunning, type MainContext } from './mainState';
import type { FileEntry } from './types';

/** A batch with the same paths inside this window is the same hand-over arriving twice. */
export const SHARED_BATCH_WINDOW_MS = 1500;

export async function addSharedFiles({ s, notify }: MainContext, paths: readonly string[]): Promise<void> {
  try {
    if (!Array.isArray(paths) || paths.length === 0) return;
    const batch = sharedBatch(paths.filter((p): p is string => typeof p === 'string'));
    const now = Date.now();
    const last = s.lastSharedBatch.current;
    if (batch.signature === last.signature && now - last.time < SHARED_BATCH_WINDOW_MS) return;
    s.lastSharedBatch.current = { signature: batch.signature, time: now };

    const fresh = unlisted(await entriesOf(batch.paths), [...s.selectedFiles.get(), ...s.lobbyFiles.get()]);
    if (fresh.length === 0) return;
    if (isConnectedToDevice(s) && !isRunning(s)) {
      s.selectedFiles.set((list) => [...list, ...fresh]);
      s.transferRole.set('sender');
      s.currentTab.set('home');
      notify({ type: 'info', title: t('title_files_shared', 'Files Received'), message: `${fresh.length} ${t('msg_files_ready', 'file(s) loaded from system share.')}` });
      return;
    }
    addToLobby({ s, notify }, fresh);
  } catch (err) {
    console.error('Error processing shared files:', errorText(err));
  }
}

/**
 * Files that cannot join the selection now wait in the lobby until a connection
 * is ready (those already listed are not added again), and the user is told
 * where they went.
 */
export function addToLobby({ s, notify }: Pick<MainContext, 's' | 'notify'>, entries: readonly FileEntry[]): void {
  const fresh = unlisted(entries, [...s.selectedFiles.get(), ...s.lobbyFiles.get()]);
  if (fresh.length === 0) return;
  s.lobbyFiles.set((list) => [...list, ...fresh]);
  s.currentTab.set('home');
  const message = isRunning(s)
    ? t('msg_lobby_underway', 'file(s) added to lobby (transfer in progress).')
    : t('msg_lobby_pending', 'file(s) in lobby, waiting for device connection.');
  notify({ type: 'info', title: t('title_lobby_added', 'Added to Lobby'), message: `${fresh.length} ${message}` });
}
