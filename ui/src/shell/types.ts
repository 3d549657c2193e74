// Records exchanged with the native side. JSON keys as the program writes them.

export interface DeviceInfo {
  id: string;
  name: string;
  platform: string;
  ip: string;
  port: number;
  os: string;
  mac: string;
}

export interface FileMeta {
  name: string;
  size: number;
}

export interface TransferProgress {
  filename: string;
  pct: number;
  direction: 'sending' | 'receiving';
  transferred_bytes: number;
  total_bytes: number;
  speed?: string;
  eta?: string;
}

export interface TransferSession {
  id: string;
  target_device: string;
  direction: string;
  timestamp: string;
  total_files: number;
  status: string;
  device_ip: string | null;
  device_mac: string | null;
  device_name: string | null;
  total_size: number | null;
  first_filename: string | null;
}

export interface FileRecord {
  id: string;
  transfer_id: string;
  filename: string;
  size: number;
  status: string;
  path: string | null;
  duration: string | null;
}

export interface LifetimeStats {
  files_sent: number;
  files_received: number;
}

export interface UpdateInfo {
  version: string;
  download_url: string;
  file_type: string;
  is_force_update: boolean;
  notes: string | null;
  size: string | null;
}

/** Payloads of the events the program sends to the pages. */
export interface ProgramEvents {
  connection_requested: { request_id: string; device_name: string; os: string; mac: string; ip: string };
  device_connected: { ip: string };
  transfer_requested: { request_id: string; device_name: string; files: FileMeta[]; chunk_size: number | null; ip: string };
  transfer_accepted: { transfer_id: string };
  transfer_rejected: Record<string, never>;
  transfer_complete: Record<string, never>;
  transfer_cancelled: Record<string, never>;
  transfer_progress: TransferProgress;
  connection_lost: { ip: string };
  'shared-files-received': string[];
  'download-progress': number;
  'update-info-changed': UpdateInfo;
  /** Sent by the settings screen to the main window's page. */
  floating_window_toggle: unknown;
  /** Sent by the main window's page when the transfer or request it follows is over. */
  main_transfer_ended: Record<string, never>;
  /** Sent by the floating window's page once it listens for main_transfer_ended. */
  floating_window_ready: Record<string, never>;
}

/** The main window's page to the floating window: the transfer it follows is over. */
export const MAIN_TRANSFER_ENDED = 'main_transfer_ended';
/** The floating window's page to the main window's: it listens now (an end before that was missed). */
export const FLOATING_WINDOW_READY = 'floating_window_ready';

export type ProgramEventName = keyof ProgramEvents;
