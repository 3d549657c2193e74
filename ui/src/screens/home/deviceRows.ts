// The rows of the device list: one per peer, even where the list handed in
// still holds a peer twice. A known MAC or OS is never replaced by a
// placeholder.

import type { DeviceEntry } from '../../app/types';

const UNKNOWN_MACS = ['', 'Unknown MAC', 'Unknown'];
const UNKNOWN_OSES = ['', 'Unknown OS', 'Unknown'];

export const isKnownMac = (mac: string | undefined): mac is string => mac !== undefined && !UNKNOWN_MACS.includes(mac);
export const isKnownOs = (os: string | undefined): os is string => os !== undefined && !UNKNOWN_OSES.includes(os);

const norm = (name: string | undefined) => (name ?? '').trim().toLowerCase();

/** Unlike the main window's own merge, ids are compared as they are ("unknown" too). */
function sameRow(a: DeviceEntry, b: DeviceEntry): boolean {
  if (a.id && b.id && a.id === b.id) return true;
  if (norm(a.name) && norm(a.name) === norm(b.name)) return true;
  if (a.ip && b.ip && a.ip === b.ip) return true;
  return isKnownMac(a.mac) && isKnownMac(b.mac) && a.mac === b.mac;
}

export function deviceRows(devices: readonly DeviceEntry[] | null | undefined): DeviceEntry[] {
  const rows: DeviceEntry[] = [];
  for (const device of devices ?? []) {
    const at = rows.findIndex((r) => sameRow(r, device));
    if (at < 0) {
      rows.push(device);
      continue;
    }
    const kept = rows[at];
    rows[at] = {
      ...kept,
      ...device,
      mac: isKnownMac(device.mac) ? device.mac : kept.mac,
      os: isKnownOs(device.os) ? device.os : kept.os,
    };
  }
  return rows;
}

/** Phones get the phone icon in the list. */
export const looksLikePhone = (name: string | undefined) => /phone|android|iphone/.test((name ?? '').toLowerCase());
