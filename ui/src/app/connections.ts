// Connecting to a device and answering the devices that ask to connect.

import { isSameDevice } from '../format';
import { t } from '../i18n';
import { showDesktopNotification, type NotificationChanges } from '../notifications';
import {
  acceptConnection,
  busyConnection,
  errorText,
  rejectConnection,
  removeDiscoveredDevice,
  requestConnection,
} from '../shell';
import { answerTimer } from './answerTimer';
import { peerEntry, withPeer } from './deviceMerge';
import { letPeerGo } from './lostConnections';
import {
  clearConnection,
  endTransferWithPeer,
  isActive,
  isForcedUpdatePending,
  pageHasFocus,
  type MainContext,
  type MainState,
} from './mainState';
import type { ConnectOutcome, DeviceEntry } from './types';

/** A request nobody answers is refused after this long. */
export const CONNECTION_REQUEST_MS = 30000;
/** After dropping one peer, the native side gets this long before the next is accepted. */
export const ACCEPT_PAUSE_MS = 200;

/** What this device says about itself when it asks to connect. */
const OWN_OS = 'Windows';
const OWN_MAC = 'Desktop MAC';

const wait = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));

const quietly = (p: Promise<unknown>) => p.catch(() => {});

/** Drops the connected peer when another device becomes the one we work with. */
async function leaveOtherPeer(s: MainState, next: DeviceEntry) {
  const selected = s.selectedDevice.get();
  if (!selected || s.connectionState.get() !== 'connected') return;
  if (selected.id === next.id && selected.ip === next.ip) return;
  await letPeerGo(s, selected.ip ?? '');
  s.transferRole.set('none');
  s.connectionState.set('idle');
}

export async function selectDevice(s: MainState, device: DeviceEntry): Promise<void> {
  if (s.connectionState.get() === 'connecting') return;
  const selected = s.selectedDevice.get();
  // Another device: neither its id nor its address is the connected one's.
  if (selected && selected.id !== device.id && selected.ip !== device.ip && s.connectionState.get() === 'connected') {
    await letPeerGo(s, selected.ip ?? '');
    s.transferRole.set('none');
    s.connectionState.set('idle');
  }
  s.selectedDevice.set(device);
}

export async function connectDevice({ s, notify }: MainContext, device?: DeviceEntry | null): Promise<ConnectOutcome> {
  if (isForcedUpdatePending(s)) {
    notify({ type: 'error', title: t('title_error', 'Error'), message: t('update_force_title', 'Update Required') });
    return 'update_required';
  }
  const target = device ?? s.selectedDevice.get();
  if (!target) return 'no_device';
  await leaveOtherPeer(s, target);

  const entry = s.devices.get().find((e) => (!!target.id && e.id === target.id) || (!!target.ip && e.ip === target.ip));
  if (!entry) {
    notify({ type: 'error', title: t('title_error', 'Error'), message: t('msg_target_offline', 'Target device is offline.') });
    return 'offline';
  }
  const attempt = ++s.connectAttempt.current;
  s.selectedDevice.set(entry);
  s.connectionState.set('connecting');
  // While the peer is asked the user may move on: accept another peer's
  // request or offer, disconnect, lose the network, or ask another device.
  // The answer then belongs to nothing on screen.
  const movedOn = () => s.connectAttempt.current !== attempt || s.connectionState.get() !== 'connecting' || s.selectedDevice.get() !== entry;

  let answer: string;
  try {
    answer = await requestConnection({
      ip: entry.ip ?? '',
      port: entry.port ?? 0,
      name: s.localDeviceName.get(),
      os: OWN_OS,
      mac: OWN_MAC,
    });
  } catch (err) {
    if (movedOn()) return 'superseded';
    const text = errorText(err);
    s.connectionState.set('idle');
    s.selectedDevice.set(null);
    if (text.includes('offline') || text.includes('timeout')) {
      quietly(removeDiscoveredDevice(entry.ip ?? ''));
      s.devices.set((list) => list.filter((e) => !isSameDevice(e, entry)));
      notify({ type: 'error', title: t('title_error', 'Error'), message: t('msg_device_not_found', 'Device not found or no longer available.') });
    } else {
      notify({
        type: 'error',
        title: t('title_connection_failed', 'Connection Failed'),
        message: `${t('msg_connection_failed', 'Connection failed: ')}${text}`,
      });
    }
    return 'error';
  }

  if (movedOn()) {
    // A connection nobody follows is not left open, unless the page is now
    // connected to that very peer (it asked us at the same time).
    const keptByPage = s.connectionState.get() === 'connected' && s.selectedDevice.get()?.ip === entry.ip;
    if (answer === 'accepted' && !keptByPage) letPeerGo(s, entry.ip ?? '');
    return 'superseded';
  }
  if (answer === 'accepted') {
    s.connectionState.set('connected');
    s.transferRole.set('sender');
    s.currentTab.set('home');
    notify({ type: 'success', title: t('title_connected', 'Connected'), message: t('msg_connected', 'Connected!') });
    if (!pageHasFocus()) showDesktopNotification(t('msg_connection_accepted', 'Connection request accepted!'));
    return 'accepted';
  }
  s.connectionState.set('idle');
  s.selectedDevice.set(null);
  if (answer === 'busy') {
    notify({ type: 'warning', title: t('title_busy', 'Device Busy'), message: t('msg_device_busy', 'Target device is currently busy.') });
    return 'busy';
  }
  notify({ type: 'error', title: t('title_rejected', 'Rejected'), message: t('msg_connection_rejected', 'Connection was rejected by the device.') });
  return 'rejected';
}

/**
 * The user answered another peer's prompt: a connect of ours still waiting for
 * its answer is left, so that its late answer is dropped (and an acceptance
 * disconnected). `undo` is for an answer that then fails: the page does not
 * stay "connecting" to a device nobody asks any more.
 */
export function supersedeConnect(s: MainState): { undo(): void } {
  const wasConnecting = s.connectionState.get() === 'connecting';
  const attempt = ++s.connectAttempt.current;
  return {
    undo() {
      if (!wasConnecting || s.connectAttempt.current !== attempt || s.connectionState.get() !== 'connecting') return;
      s.connectionState.set('idle');
      s.selectedDevice.set(null);
    },
  };
}

export interface ConnectionRequest {
  request_id: string;
  device_name: string;
  ip: string;
}

/**
 * Accepts a peer that asked to connect and makes it the selected, connected
 * device (a request without an address is accepted but not tracked).
 */
export async function acceptIncomingConnection({ s, notify }: MainContext, requestId: string, name: string, ip: string): Promise<void> {
  let dropped: DeviceEntry | null = null;
  supersedeConnect(s);
  try {
    const selected = s.selectedDevice.get();
    if (selected?.ip) {
      await letPeerGo(s, selected.ip);
      dropped = selected;
      // Our request or transfer with that peer ends with its connection.
      endTransferWithPeer(s);
      await wait(ACCEPT_PAUSE_MS);
    }
    console.info('Accepting connection with requestId:', requestId);
    await acceptConnection(requestId);
    console.info('Connection accepted successfully via invoke');
    notify({ type: 'success', title: t('title_connected', 'Connected'), message: t('msg_connected', 'Connected!') });
    if (ip) {
      const { peer } = peerEntry(s.devices.get(), ip, name, Date.now(), { os: 'Unknown', mac: 'Unknown' });
      s.selectedDevice.set(peer);
      s.devices.set((list) => withPeer(list, peer));
      s.connectionState.set('connected');
      s.transferRole.set('sender');
      s.currentTab.set('home');
    }
  } catch (err) {
    console.error('Error accepting connection:', errorText(err));
    notify({ type: 'error', title: 'Error', message: 'Failed to accept connection.' });
    // The peer dropped to make room is gone on the native side: not shown as connected.
    if (dropped && s.selectedDevice.get() === dropped) clearConnection(s);
  }
}

/** A device asks to connect: answered at once for the peer we work with, else put to the user. */
export function onConnectionRequested(ctx: MainContext, request: ConnectionRequest): void {
  const { s, notify, update } = ctx;
  const requestId = request.request_id;
  const name = request.device_name ?? '';
  const ip = request.ip ?? '';
  if (isForcedUpdatePending(s)) {
    quietly(rejectConnection(requestId));
    return;
  }
  // Only the address tells the selected peer apart: any device can send any name.
  const selected = s.selectedDevice.get();
  const same = !!selected && !!ip && selected.ip === ip;
  const connected = s.connectionState.get() === 'connected';
  const active = isActive(s);
  if (same && active) {
    notify({ type: 'info', title: t('title_connected', 'Connected'), message: `${name}: ${t('msg_transfer_underway', 'A transfer is already underway with this device.')}` });
    quietly(acceptConnection(requestId));
    return;
  }
  if (same && connected) {
    notify({ type: 'info', title: t('title_connected', 'Connected'), message: `${name} ${t('msg_already_connected', 'Device is already connected.')}` });
    quietly(acceptConnection(requestId));
    return;
  }

  const timer = answerTimer();
  const answered = () => {
    timer.stop();
    s.openPrompts.current.delete(follow);
  };
  const reject = () =>
    rejectConnection(requestId).catch((err) => console.error('Error rejecting connection:', errorText(err)));
  const busy = () => {
    answered();
    busyConnection(requestId).catch((err) => console.error('Error setting busy connection:', errorText(err)));
  };
  // What the prompt offers follows the moment, not its arrival: a prompt shown
  // while nothing ran must not let Accept drop a transfer begun since.
  const buttons = (c: PromptChoices): NotificationChanges => ({
    hideAccept: !c.accept,
    onBusy: c.busy ? busy : undefined,
  });
  let shown = promptChoices(s);
  const prompt = notify({
    type: 'request',
    title: t('title_incoming_connection', 'Connection Request'),
    message: `${name} ${t('msg_wants_to_connect', 'wants to connect.')}`,
    autoDismiss: true,
    duration: CONNECTION_REQUEST_MS,
    ...buttons(shown),
    onAccept: () => {
      // Pressed in the moment the choices changed, before they were redrawn:
      // the answer is what the prompt offers now.
      if (!promptChoices(s).accept) {
        busy();
        return;
      }
      answered();
      acceptIncomingConnection(ctx, requestId, name, ip);
    },
    onReject: () => {
      answered();
      reject();
    },
  });
  const follow = () => {
    const now = promptChoices(s);
    if (now.accept === shown.accept && now.busy === shown.busy) return;
    shown = now;
    update(prompt, buttons(now));
  };
  s.openPrompts.current.add(follow);
  timer.start(CONNECTION_REQUEST_MS, async () => {
    s.openPrompts.current.delete(follow);
    await reject();
    notify({ type: 'error', title: t('alert_timeout', 'Timeout'), message: t('msg_connection_timeout', 'Connection request timed out.') });
  });
  showDesktopNotification(`${name} ${t('msg_wants_to_connect', 'wants to connect.')}`);
}

interface PromptChoices {
  accept: boolean;
  busy: boolean;
}

/**
 * What a connection prompt offers now: Busy while connected, and Accept unless
 * a transfer is active with the connected peer (accepting would drop it).
 */
function promptChoices(s: MainState): PromptChoices {
  const connected = s.connectionState.get() === 'connected';
  return { accept: !(connected && isActive(s)), busy: connected };
}

/** Brings every connection prompt on screen up to the moment; run after each change of state. */
export function followOpenPrompts(s: MainState): void {
  for (const follow of [...s.openPrompts.current]) follow();
}
