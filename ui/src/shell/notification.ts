// Desktop notifications through the shell's notification facility.

import { invoke } from './bridge';

export type PermissionState = 'granted' | 'denied' | 'default' | 'prompt';

export async function isPermissionGranted(): Promise<boolean> {
  return (await invoke<boolean | null>('plugin:notification|is_permission_granted')) === true;
}

export async function requestPermission(): Promise<PermissionState> {
  return invoke<PermissionState>('plugin:notification|request_permission');
}

export interface DesktopNotification {
  title: string;
  body?: string;
}

/** Asks the shell to show a system notification. */
export async function sendNotification(notification: DesktopNotification): Promise<void> {
  await invoke('plugin:notification|notify', { options: notification });
}
