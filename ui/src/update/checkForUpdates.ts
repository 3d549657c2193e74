// The update check as the pages run it: ask the program, and keep what it
// offers in local storage so that the updates window can still find it.

import { checkUpdate, errorText, type UpdateInfo } from '../shell';
import { removeSetting, STORAGE_KEYS, writeSetting } from '../storage';

/** How a check ended. A failed check says nothing about whether a release exists. */
export type UpdateCheckOutcome =
  | { status: 'found'; update: UpdateInfo }
  | { status: 'none' }
  | { status: 'failed'; error: string };

/**
 * Runs one check. A release found replaces the stored one; an answer of "no
 * release" removes it; a failure leaves it as it was, since the last release
 * known may still be waiting. Never rejects.
 */
export async function runUpdateCheck(): Promise<UpdateCheckOutcome> {
  let answer: UpdateInfo | null;
  try {
    answer = await checkUpdate();
  } catch (err) {
    const error = errorText(err);
    console.error('Update check failed:', error);
    return { status: 'failed', error };
  }
  if (answer && typeof answer === 'object') {
    writeSetting(STORAGE_KEYS.pendingUpdate, JSON.stringify(answer));
    return { status: 'found', update: answer };
  }
  removeSetting(STORAGE_KEYS.pendingUpdate);
  return { status: 'none' };
}

/** The offered release, or null when there is none or the check failed. Never rejects. */
export async function checkForUpdates(): Promise<UpdateInfo | null> {
  const outcome = await runUpdateCheck();
  return outcome.status === 'found' ? outcome.update : null;
}
