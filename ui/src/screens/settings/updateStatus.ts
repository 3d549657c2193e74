// The one status line of the settings screen's update box.

import type { UpdateInfo } from '../../shell';

export interface UpdateCheckState {
  /** A check is running. */
  checking: boolean;
  /** A check has ended since the screen opened (cleared when a new one starts). */
  ended: boolean;
  /** The last check that ended could not reach an answer. */
  failed: boolean;
  /** The release known from the last check that answered, if any. */
  update: UpdateInfo | null;
}

export interface UpdateStatusLine {
  key: string;
  /** The English text, used where no dictionary holds the key. */
  text: string;
  tone: 'muted' | 'accent' | 'error';
  /** Joined after the looked-up text: ": v" + version and the size in brackets. */
  suffix: string;
  /** The check failed: the idle text stands and the failure is said under it. */
  failed: boolean;
}

const IDLE = { key: 'settings_update_idle', text: 'Check for the latest features and security updates.' };

export function updateStatusLine(state: UpdateCheckState): UpdateStatusLine {
  if (state.checking) {
    return { key: 'settings_update_checking', text: 'Checking for updates...', tone: 'muted', suffix: '', failed: false };
  }
  if (!state.ended) return { ...IDLE, tone: 'muted', suffix: '', failed: false };
  // A failed check never claims that the application is up to date.
  if (state.failed) return { ...IDLE, tone: 'muted', suffix: '', failed: true };
  const update = state.update;
  if (!update) {
    return { key: 'settings_update_uptodate', text: 'Your application is up to date.', tone: 'muted', suffix: '', failed: false };
  }
  const suffix = `: v${update.version}` + (update.size ? ` (${update.size})` : '');
  return update.is_force_update === true
    ? { key: 'settings_update_mandatory', text: 'Critical update available', tone: 'error', suffix, failed: false }
    : { key: 'settings_update_available', text: 'New version available', tone: 'accent', suffix, failed: false };
}
