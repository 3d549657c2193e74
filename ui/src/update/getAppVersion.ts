import { packageInfo } from '../packageInfo';
import { appVersion } from '../shell';

/** The running program's version; the page's own when the program cannot say. */
export async function getAppVersion(): Promise<string> {
  try {
    const version = await appVersion();
    return typeof version === 'string' ? version : packageInfo.version;
  } catch {
    return packageInfo.version;
  }
}
