// How the page folds the native device list into the list it shows. The poll
// keeps each device's first-seen time, never lists this device itself, keeps a
// connected peer that dropped out of the native table, and folds the entries
// one peer got under several ids into one.

import { isSameDevice } from '../format';
import type { DeviceInfo } from '../shell';
import { DEFAULT_PEER_PORT, type DeviceEntry } from './types';

export interface PollResult {
  /** The list to show, or null when the shown one is still right. */
  next: DeviceEntry[] | null;
  /** Devices listed for the first time by this poll. */
  found: DeviceEntry[];
}

const sameShownFields = (a: DeviceEntry, b: DeviceEntry) =>
  a.id === b.id && a.ip === b.ip && a.name === b.name && a.mac === b.mac && a.os === b.os;

/** Newest first; an entry without a first-seen time counts as seen at 0. The sort is stable. */
export const byNewest = (list: DeviceEntry[]) => [...list].sort((a, b) => (b.firstSeen ?? 0) - (a.firstSeen ?? 0));

/**
 * One discovery poll: `answer` is what the native table holds now, `current`
 * the shown list, `keep` the connected peer (null when none).
 */
export function mergePoll(
  current: readonly DeviceEntry[],
  answer: readonly DeviceInfo[],
  localName: string,
  keep: DeviceEntry | null,
  now: number,
): PollResult {
  const found: DeviceEntry[] = [];
  const collected: DeviceEntry[] = [];
  for (const device of answer) {
    if (device.name === localName) continue;
    const known = current.find((e) => isSameDevice(e, device));
    const entry: DeviceEntry = { ...device, firstSeen: known ? known.firstSeen : now };
    if (!known) found.push(entry);
    collected.push(entry);
  }
  if (keep && !collected.some((e) => isSameDevice(e, keep))) collected.push(keep);

  const folded: DeviceEntry[] = [];
  for (const entry of collected) {
    const at = folded.findIndex((k) => isSameDevice(k, entry));
    if (at < 0) folded.push(entry);
    else folded[at] = { ...folded[at], ...entry, firstSeen: folded[at].firstSeen ?? entry.firstSeen };
  }

  const sorted = byNewest(folded);
  const changed = sorted.length !== current.length || sorted.some((e, i) => !sameShownFields(e, current[i]));
  return { next: changed ? sorted : null, found };
}

/**
 * A manual scan adds what it found without removing or reordering: a known
 * device takes the fresh fields and keeps its first-seen time, a new one goes
 * to the end.
 */
export function mergeScan(current: readonly DeviceEntry[], answer: readonly DeviceInfo[], localName: string, now: number): DeviceEntry[] {
  const list = [...current];
  for (const device of answer) {
    if (device.name === localName) continue;
    const at = list.findIndex((e) => isSameDevice(e, device));
    if (at < 0) list.push({ ...device, firstSeen: now });
    else list[at] = { ...list[at], ...device, firstSeen: list[at].firstSeen };
  }
  return list;
}

/**
 * The entry of a peer that reached us first (a connection request or a
 * transfer offer): the listed device that matches its address or name, with
 * the address it came from, or else an entry made from the request.
 */
export function peerEntry(
  devices: readonly DeviceEntry[],
  ip: string,
  name: string,
  now: number,
  unlisted: Partial<DeviceEntry>,
): { peer: DeviceEntry; listed: boolean } {
  const known = devices.find((e) => isSameDevice(e, { ip, name }));
  if (known) return { peer: { ...known, ip: ip || known.ip }, listed: true };
  return {
    peer: { id: `dev_${ip || now}`, name, ip, port: DEFAULT_PEER_PORT, firstSeen: now, ...unlisted },
    listed: false,
  };
}

/** Every listed entry of the peer takes its fields; a peer not listed yet is appended. */
export function withPeer(devices: readonly DeviceEntry[], peer: DeviceEntry): DeviceEntry[] {
  let matched = false;
  const list = devices.map((e) => {
    if (!isSameDevice(e, peer)) return e;
    matched = true;
    return { ...e, ...peer };
  });
  return matched ? list : [...list, peer];
}
