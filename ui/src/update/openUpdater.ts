import { errorText, openUpdateWindow, type UpdateInfo } from '../shell';
import { STORAGE_KEYS, writeSetting } from '../storage';

/**
 * Hands a release to the updates window: it is stored first (the window reads
 * it from there when the program holds none) and then the window is opened or
 * raised with it. Failures are logged, never passed on.
 */
export async function openUpdater(update: UpdateInfo | null): Promise<void> {
  try {
    if (update) writeSetting(STORAGE_KEYS.pendingUpdate, JSON.stringify(update));
    await openUpdateWindow(update ?? null);
  } catch (err) {
    console.error('Failed to open update window:', errorText(err));
  }
}
