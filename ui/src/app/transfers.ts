// Moving files: choosing them, sending them, answering offers, following
// progress and the end of a transfer, cancelling and disconnecting.

import { formatDuration } from '../format';
import { t } from '../i18n';
import { showDesktopNotification } from '../notifications';
import {
  acceptTransfer,
  cancelTransfer,
  dialog,
  errorText,
  rejectTransfer,
  sendFiles,
  type FileMeta,
  type FileRecord,
  type TransferProgress,
} from '../shell';
import { readSetting, STORAGE_KEYS } from '../storage';
import { connectDevice, supersedeConnect } from './connections';
import { answerTimer } from './answerTimer';
import { peerEntry, withPeer } from './deviceMerge';
import { entriesOf } from './fileEntries';
import {
  connectedAddress,
  endOffersOf,
  endWithdrawnOffers,
  letPeerGo,
  tracksAddress,
  UNKNOWN_ADDRESS,
  watchOffer,
  type OpenOffer,
} from './lostConnections';
import {
  cancelRequestTimer,
  clearConnection,
  endRequest,
  isConnectedToDevice,
  isForcedUpdatePending,
  isRunning,
  pageHasFocus,
  sendMoment,
  stillStands,
  type MainContext,
  type MainState,
} from './mainState';
import { addToLobby } from './sharedFiles';
import { newTransferId } from './transferId';
import type { DeviceEntry, FileEntry, ProgressMap, ProgressRow, SendMoment } from './types';

/** The peer has this long to answer a send request before the page stops waiting. */
export const SEND_REQUEST_MS = 45000;
/** An offer nobody answers is refused after this long. */
export const TRANSFER_OFFER_MS = 30000;

const waitingRow = (): ProgressRow => ({ pct: 0, status: t('status_waiting', 'Waiting') });
const waitingRows = (names: readonly string[]): ProgressMap => Object.fromEntries(names.map((n) => [n, waitingRow()]));

// ---------------------------------------------------------------- the selection

export async function selectFiles({ s, notify }: MainContext): Promise<void> {
  if (s.connectionState.get() !== 'connected') {
    notify({ type: 'error', title: t('title_error', 'Error'), message: t('err_connect_device_first', 'Please connect to the device first!') });
    return;
  }
  // The picker stays open as long as the user likes; meanwhile the peer may go
  // or a transfer may begin. Its answer is for the screen it was opened on.
  const moment = sendMoment(s);
  let paths: string[];
  try {
    paths = await dialog.openDialog({ multiple: true, title: t('title_select_files', 'Select files to send') });
  } catch (err) {
    notify({ type: 'error', title: t('title_error', 'Error'), message: `${t('err_file_selection', 'File selection failed:')} ${errorText(err)}` });
    return;
  }
  if (paths.length === 0) return;
  const entries = await entriesOf(paths);
  if (!stillStands(s, moment)) {
    // That screen is gone: the chosen files wait for the next connection
    // ready for them, as shared files do.
    addToLobby({ s, notify }, entries);
    return;
  }
  s.selectedFiles.set((list) => [...list, ...entries]);
  s.transferRole.set('sender');
}

/**
 * Files dropped on the send screen, their sizes asked for at `moment`: they join
 * the selection if that screen still stands, else they wait in the lobby.
 */
export function addFiles(ctx: MainContext, entries: readonly FileEntry[], moment: SendMoment | null = sendMoment(ctx.s)) {
  if (stillStands(ctx.s, moment)) ctx.s.selectedFiles.set((list) => [...list, ...entries]);
  else addToLobby(ctx, entries);
}

export function removeFile(s: MainState, index: number) {
  s.selectedFiles.set((list) => list.filter((_, i) => i !== index));
  if (s.selectedFiles.get().length === 0) {
    s.transferRole.set('none');
    s.fileProgress.set({});
  }
}

export function clearFiles(s: MainState) {
  s.selectedFiles.set([]);
  s.fileProgress.set({});
  s.transferRole.set('none');
}

export const removeLobbyFile = (s: MainState, index: number) => s.lobbyFiles.set((list) => list.filter((_, i) => i !== index));
export const clearLobby = (s: MainState) => s.lobbyFiles.set([]);

/** Ready for the lobby's files: connected to a selected device with no transfer running. */
const readyForFiles = (s: MainState) => isConnectedToDevice(s) && !isRunning(s);

/** Moves the lobby into the selection once a connection is ready; run after every change of state. */
export function promoteLobby({ s, notify }: MainContext) {
  const lobby = s.lobbyFiles.get();
  if (lobby.length === 0 || !readyForFiles(s)) return;
  s.selectedFiles.set((list) => [...list, ...lobby]);
  s.lobbyFiles.set([]);
  s.transferRole.set('sender');
  s.currentTab.set('home');
  notify({ type: 'success', title: t('title_lobby_ready', 'Files Ready'), message: `${lobby.length} ${t('msg_lobby_promoted', 'file(s) loaded from lobby.')}` });
}

// ---------------------------------------------------------------- sending

export async function transferFiles({ s, notify }: MainContext): Promise<void> {
  const device = s.selectedDevice.get();
  if (s.connectionState.get() !== 'connected' || !device) return;
  const files = s.selectedFiles.get();
  if (files.length === 0) {
    notify({ type: 'error', title: t('title_error', 'Error'), message: t('err_no_files_selected', 'Please select files to transfer.') });
    return;
  }
  s.fileProgress.set(waitingRows(files.map((f) => f.name)));
  s.fileStartTimes.current.clear();
  s.transfersBegun.current += 1;
  const transferId = newTransferId();
  s.activeTransferId.set(transferId);
  s.isRequestingTransfer.set(true);
  cancelRequestTimer(s);
  s.requestTimer.current = setTimeout(() => {
    s.requestTimer.current = null;
    // The id and the rows stay: an answer may still come, and Cancel still reaches the peer.
    s.isRequestingTransfer.set(false);
    notify({
      type: 'error',
      title: t('title_timeout', 'Request Timed Out'),
      message: t('msg_transfer_timeout', 'The transfer request timed out or was interrupted. Please try again.'),
    });
  }, SEND_REQUEST_MS);
  try {
    await sendFiles({
      ip: device.ip ?? '',
      port: device.port ?? 0,
      name: s.localDeviceName.get(),
      filePaths: files.map((f) => f.path),
      transferId,
    });
  } catch (err) {
    endRequest(s);
    notify({ type: 'error', title: t('title_failed', 'Failed'), message: `${t('status_sent_failed', 'Failed to send:')} ${errorText(err)}` });
    s.transferRole.set(isConnectedToDevice(s) ? 'sender' : 'none');
    s.activeTransferId.set(null);
  }
}

// ---------------------------------------------------------------- offers

export interface TransferOffer {
  request_id: string;
  device_name: string;
  files: FileMeta[];
  ip: string;
}

/**
 * Accepts an offer and opens the receive screen for it. `watch` follows the
 * offer since it came (a prompted offer); without one the watch starts now.
 */
export async function acceptIncomingTransfer(
  { s, notify }: MainContext,
  offer: TransferOffer,
  watch: OpenOffer = watchOffer(s, offer.ip ?? ''),
): Promise<void> {
  const ip = offer.ip ?? '';
  const name = offer.device_name ?? '';
  // The offer ended unanswered (its peer gone or let go, withdrawn or offered
  // anew): nothing of it could be received.
  if (watch.ended) return;
  // The user chose this peer: a connect of ours still waiting is left.
  const connectLeft = supersedeConnect(s);
  try {
    await acceptTransfer(ip);
  } catch (err) {
    const text = errorText(err);
    console.error('Error accepting transfer:', text);
    notify({ type: 'error', title: t('title_error', 'Error'), message: text });
    connectLeft.undo();
    return;
  } finally {
    watch.stop();
  }
  // The offer ended while we answered: there is nothing to receive.
  if (watch.ended) {
    connectLeft.undo();
    return;
  }
  // A send request of ours still waiting for its answer ends before the offer takes the window.
  endRequest(s);
  const { peer } = peerEntry(s.devices.get(), ip, name, Date.now(), { ip: ip || UNKNOWN_ADDRESS });
  // Another peer we were connected to is let go, so nothing runs with it that
  // this window does not show.
  const before = connectedAddress(s);
  if (before && before !== peer.ip) letPeerGo(s, before);
  s.selectedDevice.set(peer);
  s.devices.set((list) => withPeer(list, peer));
  s.connectionState.set('connected');
  const files = Array.isArray(offer.files) ? offer.files : [];
  s.selectedFiles.set(files.map((f) => ({ path: f.name, name: f.name, size: Number(f.size) || 0 })));
  s.transferRole.set('receiver');
  s.fileProgress.set(waitingRows(files.map((f) => f.name)));
  s.fileStartTimes.current.clear();
  s.transfersBegun.current += 1;
  s.activeTransferId.set(offer.request_id);
  s.currentTab.set('home');
}

export function onTransferRequested(ctx: MainContext, offer: TransferOffer): void {
  const { s, notify, dismiss } = ctx;
  const ip = offer.ip ?? '';
  const name = offer.device_name ?? '';
  const reject = () => rejectTransfer(ip).catch(() => {});
  // A peer's new offer takes the place of its earlier one (an answer names the
  // peer, not the offer): only the newest can be answered.
  if (ip) endOffersOf(s, ip);
  if (isForcedUpdatePending(s)) {
    reject();
    return;
  }
  if (isRunning(s)) {
    notify({ type: 'warning', title: t('title_incoming_transfer', 'Incoming Transfer'), message: `${name}: ${t('msg_transfer_busy', 'A file transfer is currently underway.')}` });
    reject();
    return;
  }
  const desktop = () => showDesktopNotification(`${name} ${t('msg_is_sending_files', 'is sending files.')}`);
  if (readSetting(STORAGE_KEYS.autoAccept) === 'true') {
    desktop();
    acceptIncomingTransfer(ctx, offer);
    return;
  }
  const timer = answerTimer();
  let prompt = '';
  // The offer lasts until it ends unanswered (see OpenOffer): then the prompt
  // goes, and nobody is told of a timeout later.
  const watch = watchOffer(s, ip, () => {
    timer.stop();
    dismiss(prompt);
  });
  const count = Array.isArray(offer.files) ? offer.files.length : 0;
  prompt = notify({
    type: 'request',
    title: t('title_incoming_transfer', 'Incoming Transfer'),
    message: `${name} ${t('msg_wants_to_send', 'wants to send')} ${count} ${t('msg_files', 'files')}.`,
    autoDismiss: true,
    duration: TRANSFER_OFFER_MS,
    onAccept: () => {
      timer.stop();
      acceptIncomingTransfer(ctx, offer, watch);
    },
    onReject: () => {
      timer.stop();
      watch.stop();
      reject();
    },
  });
  timer.start(TRANSFER_OFFER_MS, async () => {
    watch.stop();
    await reject();
    notify({ type: 'error', title: t('alert_timeout', 'Timeout'), message: t('msg_connection_timeout', 'Transfer request timed out.') });
  });
  desktop();
}

// ---------------------------------------------------------------- progress and the end of a transfer

export const onTransferAccepted = (s: MainState) => endRequest(s);

export function onTransferProgress(s: MainState, p: TransferProgress) {
  const now = Date.now();
  const name = p.filename;
  const starts = s.fileStartTimes.current;
  if (!starts.has(name)) starts.set(name, now);
  const duration = formatDuration((now - (starts.get(name) ?? now)) / 1000);
  const pct = Number(p.pct);
  s.fileProgress.set((rows) => {
    const before = rows[name];
    const row: ProgressRow = {
      pct,
      transferredBytes: p.transferred_bytes,
      totalBytes: p.total_bytes,
      duration: pct === 100 && before?.pct === 100 && before.duration ? before.duration : duration,
      status: pct === 100 ? t('status_completed', 'Completed') : t('status_sending', 'Sending...'),
    };
    return { ...rows, [name]: row };
  });
  endRequest(s);
}

const desktopWhenAway = (body: string) => {
  if (!pageHasFocus()) showDesktopNotification(body);
};

/** After a transfer the connection stays for the next one; without one, back home. */
function afterTransfer(s: MainState, keepSentFiles: boolean) {
  s.activeTransferId.set(null);
  s.fileProgress.set({});
  if (isConnectedToDevice(s)) {
    if (!keepSentFiles || s.transferRole.get() === 'receiver') s.selectedFiles.set([]);
    s.transferRole.set('sender');
  } else {
    s.selectedFiles.set([]);
    s.transferRole.set('none');
    s.currentTab.set('home');
  }
}

export function onTransferComplete(s: MainState) {
  endRequest(s);
  desktopWhenAway(t('status_transfer_complete', 'Transfer complete!'));
  afterTransfer(s, false);
}

/** The transfer ended by a cancel, ours or the peer's. */
function transferCancelled(s: MainState) {
  endRequest(s);
  desktopWhenAway(t('status_transfer_cancelled', 'Transfer cancelled.'));
  afterTransfer(s, true);
}

export function onTransferCancelled(s: MainState) {
  // Said also when the peer withdraws an offer not yet answered.
  endWithdrawnOffers(s);
  transferCancelled(s);
}

export function onTransferRejected({ s, notify }: MainContext) {
  endRequest(s);
  const text = t('msg_transfer_rejected', 'Transfer request was rejected.');
  notify({ type: 'error', title: t('title_rejected', 'Rejected'), message: text });
  desktopWhenAway(text);
  s.activeTransferId.set(null);
  s.fileProgress.set((rows) => waitingRows(Object.keys(rows)));
}

/**
 * A peer's connection ended. Only the connection the page works with clears
 * the page; the offers of that peer not yet answered through are dropped, their
 * prompts with them (and the user told); the end of any other connection
 * changes nothing here.
 */
export function onConnectionLost({ s, notify }: MainContext, lost: { ip?: unknown } | null) {
  const ip = typeof lost?.ip === 'string' ? lost.ip : '';
  const answering = endOffersOf(s, ip);
  const ours = tracksAddress(s, ip);
  if (!ours && !answering) return;
  const text = t('msg_connection_lost', 'Connection lost with the device.');
  notify({ type: 'error', title: t('title_disconnected', 'Disconnected'), message: text });
  desktopWhenAway(text);
  if (ours) clearConnection(s);
}

// ---------------------------------------------------------------- the user ends things

export async function cancelRunningTransfer({ s, notify }: MainContext): Promise<void> {
  endRequest(s);
  const ip = s.selectedDevice.get()?.ip;
  if (isRunning(s) && ip) {
    try {
      await cancelTransfer(ip);
    } catch (err) {
      // No session took the cancel, so no end of the transfer will come: the
      // screen is left here as that end would leave it.
      console.error('Error cancelling transfer:', errorText(err));
      transferCancelled(s);
      return;
    }
    notify({ type: 'info', title: t('title_cancelling', 'Cancelling'), message: t('msg_cancelling_transfer', 'Cancelling transfer...') });
    return;
  }
  afterTransfer(s, true);
}

export async function disconnect({ s, notify }: MainContext): Promise<void> {
  const ip = s.selectedDevice.get()?.ip;
  if (ip) await letPeerGo(s, ip);
  clearConnection(s);
  notify({ type: 'info', title: t('title_disconnected', 'Disconnected'), message: t('msg_disconnected', 'Disconnected from device.') });
}

/** The history's resend: the files of a past transfer go to the selection and the device is connected. */
export async function resendConnect(ctx: MainContext, records: readonly Partial<FileRecord & { name: string }>[], device: DeviceEntry): Promise<boolean> {
  const { s, notify } = ctx;
  const withPath = (records ?? []).filter((r) => !!r.path);
  if (withPath.length === 0) {
    notify({ type: 'error', title: t('title_error', 'Error'), message: t('err_resend_path', 'Original file path is missing, cannot resend.') });
    return false;
  }
  const resent = withPath.map((r) => ({ name: r.filename || r.name || '', size: Number(r.size) || 0, path: r.path as string }));
  s.selectedFiles.set(resent);
  if ((await connectDevice(ctx, device)) === 'accepted') return true;
  // Only the files put there for the resend go: the user may have moved on to
  // other files meanwhile (an offer accepted while the device was asked).
  if (s.selectedFiles.get() === resent) s.selectedFiles.set([]);
  return false;
}
