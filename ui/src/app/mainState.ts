// The main window's application state: what the screens are drawn from and
// what the handlers registered once read when they run.

import { useRef } from 'preact/hooks';
import type { NotificationChanges, NotificationInput } from '../notifications';
import type { UpdateInfo } from '../shell';
import { isForcedUpdate } from '../update/useUpdateOffer';
import { readSetting, STORAGE_KEYS } from '../storage';
import type { ConnectionState, DeviceEntry, FileEntry, ProgressMap, ProgressRow, SendMoment, Tab, TransferRole } from './types';
import { useLive, type Live } from './useLive';

export interface MainState {
  currentTab: Live<Tab>;
  devices: Live<DeviceEntry[]>;
  selectedDevice: Live<DeviceEntry | null>;
  connectionState: Live<ConnectionState>;
  localDeviceName: Live<string>;
  fileProgress: Live<ProgressMap>;
  transferRole: Live<TransferRole>;
  activeTransferId: Live<string | null>;
  isRequestingTransfer: Live<boolean>;
  /** The release the update offer keeps (the offer owns it; read here for the forced-update rule). */
  pendingUpdate: { get(): UpdateInfo | null };
  showSplash: Live<boolean>;
  floatingWindowPref: Live<string>;
  selectedFiles: Live<FileEntry[]>;
  lobbyFiles: Live<FileEntry[]>;
  /** The one 45-second wait for the peer's answer to a send request. */
  requestTimer: { current: ReturnType<typeof setTimeout> | null };
  /** File name to the time of its first progress event. */
  fileStartTimes: { current: Map<string, number> };
  /** The last shared batch taken in, so that one hand-over arriving twice counts once. */
  lastSharedBatch: { current: { signature: string; time: number } };
  /** Counts connection attempts, so that the answer of an attempt the user has left is known as such. */
  connectAttempt: { current: number };
  /** Offers not yet answered through, each told when it ends unanswered. */
  offerWatches: { current: Set<OfferWatch> };
  /** The connection prompts on screen, each bringing its choices up to the moment. */
  openPrompts: { current: Set<() => void> };
  /** Counts the transfers begun, so that an answer asked for before one began is known as late. */
  transfersBegun: { current: number };
}

/**
 * One offer from its arrival until it is answered: the peer's address, whether
 * the offer ended meanwhile (its peer gone or let go, withdrawn, offered anew),
 * and what the offer's prompt does then.
 */
export interface OfferWatch {
  ip: string;
  ended: boolean;
  onEnd: () => void;
}

/** What every flow of the main window works with. */
export interface MainContext {
  s: MainState;
  notify: (notification: NotificationInput) => string;
  /** Takes a shown notification away without running its actions. */
  dismiss: (id: string) => void;
  /** Changes the buttons of a shown prompt. */
  update: (id: string, changes: NotificationChanges) => void;
}

export function useMainState(pendingUpdate: { readonly current: UpdateInfo | null }): MainState {
  const requestTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const fileStartTimes = useRef(new Map<string, number>());
  const lastSharedBatch = useRef({ signature: '', time: 0 });
  const connectAttempt = useRef(0);
  const offerWatches = useRef(new Set<OfferWatch>());
  const openPrompts = useRef(new Set<() => void>());
  const transfersBegun = useRef(0);
  return {
    currentTab: useLive<Tab>('home'),
    devices: useLive<DeviceEntry[]>([]),
    selectedDevice: useLive<DeviceEntry | null>(null),
    connectionState: useLive<ConnectionState>('idle'),
    localDeviceName: useLive(''),
    fileProgress: useLive<ProgressMap>({}),
    transferRole: useLive<TransferRole>('none'),
    activeTransferId: useLive<string | null>(null),
    isRequestingTransfer: useLive(false),
    pendingUpdate: { get: () => pendingUpdate.current },
    showSplash: useLive(true),
    floatingWindowPref: useLive(() => readSetting(STORAGE_KEYS.showFloatingWindow) ?? 'true'),
    selectedFiles: useLive<FileEntry[]>([]),
    lobbyFiles: useLive<FileEntry[]>([]),
    requestTimer,
    fileStartTimes,
    lastSharedBatch,
    connectAttempt,
    offerWatches,
    openPrompts,
    transfersBegun,
  };
}

/** A transfer is running: we hold its id. */
export const isRunning = (s: MainState) => s.activeTransferId.get() !== null;

/** A row that only waits: no byte of its file has moved. */
export const isWaitingRow = (row: ProgressRow) => row.transferredBytes === undefined;

/**
 * A transfer is active: running, or a file's progress is still shown. The
 * waiting rows a rejected or failed request leaves behind (so that the same
 * files can be sent again) are no transfer: nothing moves.
 */
export const isActive = (s: MainState) => isRunning(s) || Object.values(s.fileProgress.get()).some((row) => !isWaitingRow(row));

/** A forced update stops connecting, scanning and answering peers. */
export const isForcedUpdatePending = (s: MainState) => isForcedUpdate(s.pendingUpdate.get());

/** Connected to a selected device. */
export const isConnectedToDevice = (s: MainState) => s.connectionState.get() === 'connected' && s.selectedDevice.get() !== null;

/** The send screen as it stands now, for an answer asked for from it. */
export const sendMoment = (s: MainState): SendMoment | null => {
  const peer = s.selectedDevice.get();
  return peer ? { peer, begun: s.transfersBegun.current } : null;
};

/**
 * The screen an answer was asked for still stands: connected to the same peer,
 * no transfer begun since and none running, nothing being received.
 */
export function stillStands(s: MainState, moment: SendMoment | null): boolean {
  const peer = s.selectedDevice.get();
  return (
    moment !== null &&
    isConnectedToDevice(s) &&
    peer?.id === moment.peer.id &&
    peer?.ip === moment.peer.ip &&
    s.transfersBegun.current === moment.begun &&
    !isRunning(s) &&
    s.transferRole.get() !== 'receiver'
  );
}

/** Whether the main window's page has the input focus (desktop notifications mostly wait for its absence). */
export const pageHasFocus = () => document.hasFocus();

export function cancelRequestTimer(s: MainState) {
  if (s.requestTimer.current !== null) clearTimeout(s.requestTimer.current);
  s.requestTimer.current = null;
}

/** The send request no longer waits for an answer: its 45-second wait stops. */
export function endRequest(s: MainState) {
  cancelRequestTimer(s);
  s.isRequestingTransfer.set(false);
}

/**
 * The transfer or request the page follows with the peer it leaves goes with
 * that peer: nothing of it can come any more. Files being received go too;
 * files picked to send stay, for the next peer.
 */
export function endTransferWithPeer(s: MainState) {
  endRequest(s);
  s.activeTransferId.set(null);
  s.fileProgress.set({});
  if (s.transferRole.get() === 'receiver') s.selectedFiles.set([]);
}

/**
 * Everything of the connection cleared, back on the home tab; the lobby stays.
 * A send request goes with it: nobody is left to answer it.
 */
export function clearConnection(s: MainState) {
  endRequest(s);
  s.selectedFiles.set([]);
  s.fileProgress.set({});
  s.transferRole.set('none');
  s.connectionState.set('idle');
  s.selectedDevice.set(null);
  s.activeTransferId.set(null);
  s.currentTab.set('home');
}
