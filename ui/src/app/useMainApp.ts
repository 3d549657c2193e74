// The main window's start and its conversations with the native side: the
// listeners registered once at mount, the discovery poll, and the handlers the
// screens call.

import { useEffect, useLayoutEffect, useMemo, useRef } from 'preact/hooks';
import { ensureDesktopNotificationPermission, useDismissNotification, useNotifications, useUpdateNotification } from '../notifications';
import { errorText, FLOATING_WINDOW_READY, getDeviceName, getInitialSharedFiles, subscribe, subscribeProgramEvent } from '../shell';
import { applyTheme, storedThemeText } from '../storage';
import { useUpdateOffer } from '../update';
import { acceptIncomingConnection, connectDevice, followOpenPrompts, onConnectionRequested, selectDevice } from './connections';
import { DISCOVERY_POLL_MS, networkGone, pollDevices, scanNow } from './discovery';
import { followMainWindow, tellFloatingTransferEnded } from './floatingWindow';
import { isActive, useMainState, type MainContext } from './mainState';
import { addSharedFiles } from './sharedFiles';
import {
  acceptIncomingTransfer,
  addFiles,
  cancelRunningTransfer,
  clearFiles,
  clearLobby,
  disconnect,
  onConnectionLost,
  onTransferAccepted,
  onTransferCancelled,
  onTransferComplete,
  onTransferProgress,
  onTransferRejected,
  onTransferRequested,
  promoteLobby,
  removeFile,
  removeLobbyFile,
  resendConnect,
  selectFiles,
  transferFiles,
} from './transfers';
import type { DeviceEntry, FileEntry, SendMoment } from './types';

/** A desktop program, not a web page: no context menu, no reload keys. */
function suppressBrowserHabits(): () => void {
  const menu = (e: Event) => e.preventDefault();
  const keys = (e: KeyboardEvent) => {
    if (e.key === 'F5' || ((e.ctrlKey || e.metaKey) && (e.key === 'r' || e.key === 'R'))) e.preventDefault();
  };
  document.addEventListener('contextmenu', menu);
  document.addEventListener('keydown', keys);
  return () => {
    document.removeEventListener('contextmenu', menu);
    document.removeEventListener('keydown', keys);
  };
}

export function useMainApp() {
  const notify = useNotifications();
  const dismiss = useDismissNotification();
  const update = useUpdateNotification();
  const updateOffer = useUpdateOffer();
  const s = useMainState(updateOffer.pendingUpdateRef);
  const ctx: MainContext = useMemo(() => ({ s, notify, dismiss, update }), []); // eslint-disable-line react-hooks/exhaustive-deps

  const handlers = useMemo(
    () => ({
      setSelectedDevice: (device: DeviceEntry) => selectDevice(s, device),
      handleConnectDevice: (device?: DeviceEntry | null) => connectDevice(ctx, device),
      handleScanDevices: () => scanNow(s),
      handleSelectFiles: () => selectFiles(ctx),
      handleFilesAdded: (entries: FileEntry[], moment?: SendMoment | null) => addFiles(ctx, entries, moment),
      handleRemoveFile: (index: number) => removeFile(s, index),
      handleClearAllFiles: () => clearFiles(s),
      handleRemoveLobbyFile: (index: number) => removeLobbyFile(s, index),
      handleClearLobby: () => clearLobby(s),
      handleTransferFiles: () => transferFiles(ctx),
      handleCancelTransfer: () => cancelRunningTransfer(ctx),
      handleDisconnectDevice: () => disconnect(ctx),
      onResendConnect: (records: Parameters<typeof resendConnect>[1], device: DeviceEntry) => resendConnect(ctx, records, device),
      acceptIncomingConnection: (requestId: string, name: string, ip: string) => acceptIncomingConnection(ctx, requestId, name, ip),
      acceptIncomingTransfer: (offer: Parameters<typeof acceptIncomingTransfer>[1]) => acceptIncomingTransfer(ctx, offer),
    }),
    [], // eslint-disable-line react-hooks/exhaustive-deps
  );

  // Start: everything that runs once for the life of the page.
  useEffect(() => {
    const stops: (() => void)[] = [suppressBrowserHabits()];
    ensureDesktopNotificationPermission();
    getDeviceName().then(
      (name) => s.localDeviceName.set(typeof name === 'string' ? name : ''),
      () => {},
    );

    const offline = () => {
      networkGone(s);
    };
    const online = () => {
      scanNow(s);
    };
    window.addEventListener('offline', offline);
    window.addEventListener('online', online);
    stops.push(() => {
      window.removeEventListener('offline', offline);
      window.removeEventListener('online', online);
    });

    applyTheme(storedThemeText());

    stops.push(
      subscribe<{ value?: unknown } | null>('floating_window_toggle', (p) => {
        if (p && typeof p === 'object' && 'value' in p) s.floatingWindowPref.set(String(p.value));
      }),
    );

    getInitialSharedFiles().then(
      (paths) => {
        if (Array.isArray(paths) && paths.length > 0) addSharedFiles(ctx, paths);
      },
      (err) => console.error('Failed to check initial shared files:', errorText(err)),
    );
    stops.push(
      subscribeProgramEvent('shared-files-received', (paths) => {
        if (Array.isArray(paths) && paths.length > 0) addSharedFiles(ctx, paths);
      }),
    );

    stops.push(
      subscribeProgramEvent('transfer_accepted', () => onTransferAccepted(s)),
      subscribeProgramEvent('connection_requested', (p) => onConnectionRequested(ctx, p)),
      subscribeProgramEvent('transfer_requested', (p) => onTransferRequested(ctx, p)),
      subscribeProgramEvent('transfer_progress', (p) => onTransferProgress(s, p)),
      subscribeProgramEvent('transfer_complete', () => onTransferComplete(s)),
      subscribeProgramEvent('transfer_cancelled', () => onTransferCancelled(s)),
      subscribeProgramEvent('transfer_rejected', () => onTransferRejected(ctx)),
      subscribeProgramEvent('connection_lost', (p) => onConnectionLost(ctx, p)),
      // A floating window that opened as the transfer ended here missed the word.
      subscribeProgramEvent(FLOATING_WINDOW_READY, () => {
        if (!isActive(s)) tellFloatingTransferEnded();
      }),
    );
    return () => stops.forEach((stop) => stop());
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  // The discovery poll starts again, for the new name, whenever this device's name changes.
  const localName = s.localDeviceName.get();
  useEffect(() => {
    const timer = setInterval(() => pollDevices(s, localName), DISCOVERY_POLL_MS);
    return () => clearInterval(timer);
  }, [localName]); // eslint-disable-line react-hooks/exhaustive-deps

  const floatingPref = s.floatingWindowPref.get();
  useEffect(() => (floatingPref === 'true' ? followMainWindow(s) : undefined), [floatingPref]); // eslint-disable-line react-hooks/exhaustive-deps

  // The floating bubble shows this window's transfer: once that is over here,
  // however it ended, the bubble is told to go. Told as each change is drawn
  // (not after the next paint), so that no end in between is missed.
  const active = isActive(s);
  const wasActive = useRef(active);
  useLayoutEffect(() => {
    if (wasActive.current && !active) tellFloatingTransferEnded();
    wasActive.current = active;
  }, [active]);

  // Files waiting in the lobby move to the selection as soon as a connection is ready.
  useEffect(() => promoteLobby(ctx));

  // The connection prompts on screen offer what the moment allows, redrawn
  // with the change that moved it (an Accept shown one frame too long could
  // drop a transfer just begun).
  useLayoutEffect(() => followOpenPrompts(s));

  return { s, handlers, updateOffer };
}
