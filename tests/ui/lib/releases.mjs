// Releases as the update service offers them, and readers of the stubbed
// bridge, shared by the tests of the settings screen, the offer and the updates page.

export const OPTIONAL = {
  version: '2.0.0',
  download_url: 'https://10.0.0.9/setup-2.0.0.exe',
  file_type: 'exe',
  is_force_update: false,
  // Notes come from the service: markup in them must stay text.
  notes: '• Faster transfers\n• <b>Safer</b> downloads',
  size: '34.5 MB',
};
export const FORCED = { ...OPTIONAL, version: '3.0.0', is_force_update: true, size: '48.2 MB' };

/** The arguments of every call of `cmd`, in order. */
export const calls = (page, cmd) => page.evaluate((c) => window.__stub.callsOf(c).map((x) => x.args), cmd);

/** The release kept in local storage for the updates window (its JSON text), or null. */
export const storedRelease = (page) => page.evaluate(() => localStorage.getItem('quillet_pending_update'));
