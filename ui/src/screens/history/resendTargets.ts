// The devices a transfer can be resent to: every listed peer once, without
// this device.

import type { DeviceInfo } from '../../shell';
import { isSameDevice } from '../../format';

export function resendTargets(devices: readonly (DeviceInfo | null | undefined)[], localName: string): DeviceInfo[] {
  const self = localName.trim().toLowerCase();
  const kept: DeviceInfo[] = [];
  for (const d of devices) {
    if (!d) continue;
    if (self && d.name && d.name.trim().toLowerCase() === self) continue;
    if (kept.some((k) => isSameDevice(k, d))) continue;
    kept.push(d);
  }
  return kept;
}
