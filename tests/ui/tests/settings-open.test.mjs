// The settings screen when it opens: the status line of its update box as a
// table, what it reads from storage and the program, and what it shows.

import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { importUiModule } from '../lib/harness.mjs';
import { calls, stored, switchState, themeButtons, useSettingsScreen } from '../lib/settings-page.mjs';

const openSettings = useSettingsScreen();

describe('update status line', () => {
  let updateStatusLine;
  before(async () => {
    ({ updateStatusLine } = await importUiModule('screens/settings/updateStatus.ts'));
  });

  const optional = { version: '2.0.0', download_url: 'u', file_type: 'exe', is_force_update: false, notes: null, size: '34.5 MB' };
  const forced = { ...optional, version: '3.0.0', is_force_update: true, size: null };
  const base = { checking: false, ended: false, failed: false, update: null };
  const cases = [
    ['no check yet', {}, ['settings_update_idle', 'muted', '', false]],
    ['a check running', { checking: true }, ['settings_update_checking', 'muted', '', false]],
    ['a new check while a release is known', { checking: true, update: optional }, ['settings_update_checking', 'muted', '', false]],
    ['ended without a release', { ended: true }, ['settings_update_uptodate', 'muted', '', false]],
    ['ended with an optional release', { ended: true, update: optional }, ['settings_update_available', 'accent', ': v2.0.0 (34.5 MB)', false]],
    ['ended with a mandatory release without size', { ended: true, update: forced }, ['settings_update_mandatory', 'error', ': v3.0.0', false]],
    ['failed: never "up to date"', { ended: true, failed: true }, ['settings_update_idle', 'muted', '', true]],
    ['failed while a release is known', { ended: true, failed: true, update: optional }, ['settings_update_idle', 'muted', '', true]],
  ];
  for (const [name, state, [key, tone, suffix, failed]] of cases) {
    test(name, () => {
      const line = updateStatusLine({ ...base, ...state });
      assert.deepEqual({ key: line.key, tone: line.tone, suffix: line.suffix, failed: line.failed }, { key, tone, suffix, failed });
      assert.ok(line.text.length > 0);
    });
  }
});

describe('opening the screen', () => {
  const cases = [
    ['no stored keys', {}, { theme: 'dark', storedTheme: 'dark', autoAccept: false, floating: true, sound: true }],
    [
      'stored choices',
      { 'quillet-theme': 'light', 'quillet-autoaccept': 'true', 'show-floating-window': 'false', 'quillet-inapp-sound': 'false' },
      { theme: 'light', storedTheme: 'light', autoAccept: true, floating: false, sound: false },
    ],
    [
      'texts other than the exact on-off words',
      { 'quillet-theme': 'Light', 'quillet-autoaccept': 'TRUE', 'show-floating-window': 'yes', 'quillet-inapp-sound': '0' },
      // The main window uses the floating window only for exactly "true"; the switch agrees.
      { theme: 'Light', storedTheme: 'Light', autoAccept: false, floating: false, sound: true },
    ],
  ];
  for (const [name, storage, want] of cases) {
    test(`reads and shows ${name}`, async () => {
      const page = await openSettings({ storage });
      assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-theme')), want.theme);
      assert.equal(await stored(page, 'quillet-theme'), want.storedTheme, 'the theme is stored as soon as the screen opens');
      const active = (await themeButtons(page)).filter((b) => b.active).map((b) => b.value);
      assert.deepEqual(active, want.theme === 'light' || want.theme === 'dark' ? [want.theme] : []);
      assert.equal((await switchState(page, 'autoAccept')).on, want.autoAccept);
      assert.equal((await switchState(page, 'showFloatingWindow')).on, want.floating);
      assert.equal((await switchState(page, 'inAppSound')).on, want.sound);
      await page.closeAll();
    });
  }

  test('fills in the device name, the real download folder, the version and the shell integration', async () => {
    const page = await openSettings({ answers: { get_device_name: { hang: true } } });
    assert.equal(await page.locator('.settings-device-name').inputValue(), '...', 'placeholder while the name is asked');
    assert.equal(await page.locator('.settings-download-path').inputValue(), '/home/ana/Downloads/Quillet');
    assert.equal(await page.locator('.settings-version-badge').textContent(), 'v1.4.2');
    assert.equal((await switchState(page, 'shellIntegration')).on, false);
    assert.equal(await page.locator('.language-picker-current').getAttribute('data-code'), 'en');
    for (const cmd of ['get_device_name', 'get_download_path', 'appVersion', 'is_shell_integration_registered']) {
      assert.equal((await calls(page, cmd)).length, 1, cmd);
    }
    await page.closeAll();
  });

  test('failed queries leave the defaults: "Desktop PC", the page version, the shell switch on', async () => {
    const page = await openSettings({
      answers: {
        get_device_name: { err: 'no name' },
        appVersion: { err: 'Command appVersion not found' },
        is_shell_integration_registered: { err: 'reg failed' },
        get_download_path: { err: 'no folder' },
      },
    });
    assert.equal(await page.locator('.settings-device-name').inputValue(), 'Desktop PC');
    assert.equal(await page.locator('.settings-version-badge').textContent(), 'v1.1.0');
    assert.equal((await switchState(page, 'shellIntegration')).on, true);
    assert.equal(await page.locator('.settings-download-path').inputValue(), '...');
    assert.deepEqual(page.errors, []);
    await page.closeAll();
  });

  test('device names and folders from the program are text, not markup', async () => {
    const name = '<img src=x onerror="window.__pwned=1">';
    const page = await openSettings({ answers: { get_device_name: { ok: name }, get_download_path: { ok: `/tmp/${name}` } } });
    assert.equal(await page.locator('.settings-device-name').inputValue(), name);
    assert.equal(await page.evaluate(() => document.querySelectorAll('img[src="x"]').length + (window.__pwned ? 1 : 0)), 0);
    await page.closeAll();
  });
});
