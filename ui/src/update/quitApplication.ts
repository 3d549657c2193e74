import { appWindow, exitApp } from '../shell';

/**
 * Ends the program at once. Should the program refuse, this window is closed
 * instead (a failure there is ignored: nothing else is left to try).
 */
export async function quitApplication(): Promise<void> {
  try {
    await exitApp();
  } catch {
    await appWindow.close().catch(() => {
      /* nothing else is left to try */
    });
  }
}
