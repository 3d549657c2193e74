// Desktop notifications shown by the shell. The title is always the product
// name; a notification the shell cannot show is lost without a word.

import { notification } from '../shell';

export const DESKTOP_NOTIFICATION_TITLE = 'Quillet';

export function showDesktopNotification(body: string): void {
  notification.sendNotification({ title: DESKTOP_NOTIFICATION_TITLE, body }).catch(() => {});
}

/** Asks whether desktop notifications are permitted and requests the permission when not. */
export async function ensureDesktopNotificationPermission(): Promise<boolean> {
  try {
    if (await notification.isPermissionGranted()) return true;
    return (await notification.requestPermission()) === 'granted';
  } catch {
    return false;
  }
}
