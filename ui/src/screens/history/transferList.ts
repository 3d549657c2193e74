// The history list as the screen shows it: who a transfer was with, and the
// transfers that pass the date range and the search, in the chosen order.

import type { DeviceInfo, TransferSession } from '../../shell';
import { dayEnd, dayStart, timeValue } from './timestamp';

export const PAGE_SIZE = 20;

export type SearchScope = 'all' | 'name' | 'ip' | 'mac';
export type SortKey = 'date' | 'filename' | 'ip' | 'mac' | 'filesize';
export type SortOrder = 'asc' | 'desc';

export interface ListOptions {
  query: string;
  scope: SearchScope;
  sortKey: SortKey;
  sortOrder: SortOrder;
  /** YYYY-MM-DD, or empty. */
  dateFrom: string;
  dateTo: string;
}

type Device = Partial<DeviceInfo>;

export const isSent = (t: Pick<TransferSession, 'direction'>) => (t.direction ?? '').toLowerCase() === 'sent';
export const fileCount = (t: Pick<TransferSession, 'total_files'>) => (typeof t.total_files === 'number' ? t.total_files : 0);
export const isExpandable = (t: Pick<TransferSession, 'total_files'>) => fileCount(t) > 0;

const looksLikeAddress = (text: string) => /^\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(text.trim()) || text.includes(':');

/**
 * The peer's name for a card's title: the stored name; for an address (the
 * name of a peer the history did not know), the name of a listed device with
 * that address or id; otherwise the generic `nearby` text.
 */
export function displayName(target: string | null | undefined, devices: readonly Device[], nearby: string): string {
  if (!target) return nearby;
  if (!looksLikeAddress(target)) return target;
  const device = devices.find((d) => d && (d.ip === target || d.id === target));
  return device?.name ? device.name : nearby;
}

function matchingDevice(t: TransferSession, devices: readonly Device[]): Device | undefined {
  const target = t.target_device;
  return devices.find(
    (d) =>
      d &&
      ((!!d.name && d.name === target) || (!!d.ip && d.ip === target) || (!!t.device_ip && d.ip === t.device_ip)),
  );
}

function matchesSearch(t: TransferSession, q: string, scope: SearchScope, devices: readonly Device[], nearby: string): boolean {
  const device = matchingDevice(t, devices);
  const name = (t.device_name ? t.device_name : displayName(t.target_device, devices, nearby)).toLowerCase();
  let address = '';
  if (t.device_ip) address = t.device_ip;
  else if (device?.ip) address = device.ip;
  else if ((t.target_device ?? '').includes('.')) address = t.target_device;
  address = address.toLowerCase();
  const mac = (t.device_mac ? t.device_mac : (device?.mac ?? '')).toLowerCase();
  switch (scope) {
    case 'name':
      return name.includes(q);
    case 'ip':
      return address.includes(q);
    case 'mac':
      return mac.includes(q);
    default:
      return name.includes(q) || address.includes(q) || mac.includes(q);
  }
}

const byText = (a: string, b: string) => a.localeCompare(b);

function compare(a: TransferSession, b: TransferSession, key: SortKey, now: Date): number {
  switch (key) {
    case 'date':
      return timeValue(a.timestamp, now) - timeValue(b.timestamp, now);
    case 'filesize':
      return (a.total_size ?? 0) - (b.total_size ?? 0);
    case 'filename':
      return byText((a.first_filename ?? '').toLowerCase(), (b.first_filename ?? '').toLowerCase());
    case 'mac':
      return byText((a.device_mac ?? '').toLowerCase(), (b.device_mac ?? '').toLowerCase());
    case 'ip':
      return byText(
        (a.device_ip || a.target_device || '').toLowerCase(),
        (b.device_ip || b.target_device || '').toLowerCase(),
      );
  }
}

/**
 * The transfers to show: those inside the date range (a transfer whose time
 * cannot be read always passes), matching the search, sorted by the key with
 * the id as tie-break, reversed as a whole for "desc".
 */
export function visibleTransfers(
  transfers: readonly TransferSession[],
  options: ListOptions,
  devices: readonly Device[],
  nearby: string,
  now: Date = new Date(),
): TransferSession[] {
  let list = [...transfers];
  const from = options.dateFrom ? dayStart(options.dateFrom) : null;
  const to = options.dateTo ? dayEnd(options.dateTo) : null;
  if (from !== null || to !== null) {
    list = list.filter((t) => {
      const time = timeValue(t.timestamp, now);
      if (time === 0) return true;
      if (from !== null && time < from) return false;
      return !(to !== null && time > to);
    });
  }
  const q = options.query.trim().toLowerCase();
  if (q) list = list.filter((t) => matchesSearch(t, q, options.scope, devices, nearby));
  const sign = options.sortOrder === 'asc' ? 1 : -1;
  return list.sort((a, b) => {
    const r = compare(a, b, options.sortKey, now) || byText(a.id ?? '', b.id ?? '');
    return sign * r;
  });
}
