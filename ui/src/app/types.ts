// Records the main window keeps about peers, files and progress.

import type { DeviceInfo } from '../shell';

export type { Tab } from '../frame/tabs';
export type ConnectionState = 'idle' | 'connecting' | 'connected';
export type TransferRole = 'none' | 'sender' | 'receiver';

/** A nearby device as listed, with the time (ms since the epoch) the page first listed it. */
export type DeviceEntry = Partial<DeviceInfo> & { name: string; firstSeen?: number };

/** A file to send, or a file being received (whose path is its name). */
export interface FileEntry {
  path: string;
  name: string;
  size: number;
}

/** Progress of one file, keyed by file name. A waiting row has only pct and status. */
export interface ProgressRow {
  pct: number;
  status: string;
  transferredBytes?: number;
  totalBytes?: number;
  duration?: string;
}

export type ProgressMap = Readonly<Record<string, ProgressRow>>;

/**
 * The send screen an answer was asked for (the file picker's, a drop's size
 * query): the peer it was for and how many transfers had begun by then.
 */
export interface SendMoment {
  peer: DeviceEntry;
  begun: number;
}

/** The port a peer that asked us first is assumed to listen on. */
export const DEFAULT_PEER_PORT = 45821;

/** Results of a connection attempt; "superseded": the user moved on before the answer came, which was dropped. */
export type ConnectOutcome = 'update_required' | 'no_device' | 'offline' | 'accepted' | 'busy' | 'rejected' | 'error' | 'superseded';
