// Keeping the list of nearby devices fresh: the regular poll of the native
// table, the manual scan and the network going away and coming back.

import { t } from '../i18n';
import { showDesktopNotification } from '../notifications';
import { clearDiscoveredDevices, errorText, getNearbyDevices, scanDevices } from '../shell';
import { mergePoll, mergeScan } from './deviceMerge';
import { connectedAddress, letPeerGo } from './lostConnections';
import { clearConnection, isForcedUpdatePending, pageHasFocus, type MainState } from './mainState';

export const DISCOVERY_POLL_MS = 2000;
/** The native scan answers before its probes have all reported; the list is read this much later. */
export const SCAN_SETTLE_MS = 650;

const wait = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));

/** One poll, for the name this device had when the poll's interval started. */
export async function pollDevices(s: MainState, localName: string): Promise<void> {
  let answer;
  try {
    answer = await getNearbyDevices();
  } catch (err) {
    console.error('Discovery error:', errorText(err));
    return;
  }
  const keep = s.connectionState.get() === 'connected' ? s.selectedDevice.get() : null;
  const { next, found } = mergePoll(s.devices.get(), Array.isArray(answer) ? answer : [], localName, keep, Date.now());
  if (!pageHasFocus()) {
    for (const device of found) showDesktopNotification(`${t('msg_device_found', 'Device Found:')} ${device.name}`);
  }
  if (next) s.devices.set(next);
}

/** The manual scan: the native sweep, a pause, then whatever the table holds is added. */
export async function scanNow(s: MainState): Promise<void> {
  if (isForcedUpdatePending(s)) return;
  try {
    await scanDevices();
    await wait(SCAN_SETTLE_MS);
    const answer = await getNearbyDevices();
    s.devices.set((list) => mergeScan(list, Array.isArray(answer) ? answer : [], s.localDeviceName.get(), Date.now()));
  } catch (err) {
    console.error('Manual scan error:', errorText(err));
  }
}

/**
 * The network is gone: nobody is reachable, so the list, any connection and
 * every offer not yet answered go. Their peers are let go natively too (a
 * local disconnect, which no `connection_lost` follows): a session left alive
 * could still take the peer's answer and run a transfer this window no longer
 * shows.
 */
export async function networkGone(s: MainState): Promise<void> {
  s.devices.set([]);
  const peers = new Set([...s.offerWatches.current].map((watch) => watch.ip));
  const connected = connectedAddress(s);
  if (connected) peers.add(connected);
  for (const ip of peers) letPeerGo(s, ip);
  if (s.connectionState.get() !== 'idle' || s.selectedDevice.get() !== null) clearConnection(s);
  try {
    await clearDiscoveredDevices();
  } catch {
    /* the table is refilled by the next scan anyway */
  }
}
