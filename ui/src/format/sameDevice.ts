// Whether two device entries stand for one peer. Placeholder ids ("unknown")
// and MACs ("Unknown MAC", "Unknown") never make two devices one.

import type { DeviceInfo } from '../shell';

type DeviceLike = Partial<Pick<DeviceInfo, 'id' | 'name' | 'ip' | 'mac'>>;

const known = (value: string | undefined): value is string => !!value;

export function isSameDevice(a: DeviceLike | null | undefined, b: DeviceLike | null | undefined): boolean {
  if (!a || !b) return false;
  if (known(a.id) && known(b.id) && a.id !== 'unknown' && b.id !== 'unknown' && a.id === b.id) return true;
  if (known(a.name) && known(b.name) && a.name.trim().toLowerCase() === b.name.trim().toLowerCase()) return true;
  if (known(a.ip) && known(b.ip) && a.ip === b.ip) return true;
  return known(a.mac) && known(b.mac) && a.mac !== 'Unknown MAC' && a.mac !== 'Unknown' && a.mac === b.mac;
}
