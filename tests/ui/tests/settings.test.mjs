// The settings screen on its own page: what it reads when it opens, each
// control's effect and timing (the delayed changes with their busy marker, the
// immediate ones), the shell-integration switch and the update box.

import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { advance, buildFixture, importUiModule, launchBrowser, openPage, startServer } from '../lib/harness.mjs';

let browser, server, fixtureDir;
before(async () => {
  fixtureDir = await buildFixture('settings-fixture.tsx');
  server = await startServer({ '/fixture/': fixtureDir });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
  if (fixtureDir) rmSync(fixtureDir, { recursive: true, force: true });
});

/** Answers of a program that knows its name, folder and version and has the shell integration off. */
const PROGRAM = {
  get_device_name: { ok: 'lab-desktop' },
  get_download_path: { ok: '/home/ana/Downloads/Quillet' },
  appVersion: { ok: '1.4.2' },
  is_shell_integration_registered: { ok: false },
};

/** The settings screen mounted with the program's answers (or those given). */
async function openSettings({ answers = {}, storage = {}, withTrigger = true, viewport } = {}) {
  const page = await openPage(browser, { answers: { ...PROGRAM, ...answers }, storage, viewport });
  page.consoleLines = [];
  page.on('console', (m) => page.consoleLines.push(m.text()));
  await page.goto(server.url + '/fixture/index.html');
  await advance(page, 10);
  await page.evaluate((withTrigger) => window.__fx.mountSettings({ withTrigger }), withTrigger);
  // Effects run after the first frame.
  await advance(page, 200);
  return page;
}

const stored = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);
const calls = (page, cmd) => page.evaluate((c) => window.__stub.callsOf(c).map((x) => x.args), cmd);
const log = (page) => page.evaluate(() => JSON.parse(JSON.stringify(window.__fx.log)));
const switchOf = (page, name) => page.locator(`[data-switch="${name}"]`);

/** What a switch shows: its position, whether it can be used, whether a loader turns beside it. */
const switchState = (page, name) =>
  page.evaluate((name) => {
    const label = document.querySelector(`[data-switch="${name}"]`);
    const input = label.querySelector('input');
    return {
      on: input.checked,
      disabled: input.disabled,
      loader: !!label.parentElement.querySelector('.settings-switch-loader'),
      opacity: getComputedStyle(label).opacity,
    };
  }, name);

const themeButtons = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('.settings-theme-button')].map((b) => ({
      value: b.dataset.themeValue,
      active: b.dataset.active === 'true',
      disabled: b.disabled,
      loader: !!b.querySelector('.spin'),
    })),
  );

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

describe('language picker', () => {
  test('opens on the head, marks the current row and folds on a press outside', async () => {
    const page = await openSettings({ storage: { 'quillet-language': 'en' } });
    await page.locator('.language-picker-head').click();
    assert.equal(await page.locator('.language-option').count(), 20);
    assert.deepEqual(
      await page.locator('.language-option[data-current="true"]').evaluateAll((rows) => rows.map((r) => r.dataset.code)),
      ['en'],
    );
    assert.equal(await page.locator('.language-option[data-code="ja"] img').getAttribute('src'), './flags/jp.png');
    assert.equal(await page.locator('.language-option[data-code="ja"] .language-option-text').textContent(), 'JPJapanese(日本語)');
    await advance(page, 200);
    await page.locator('.language-option[data-code="ja"]').dispatchEvent('mousedown');
    await advance(page, 10);
    assert.equal(await page.locator('.language-option').count(), 20, 'a press inside keeps it open');
    await page.locator('.settings-title').click();
    assert.equal(await page.locator('.language-option').count(), 0);
    await page.closeAll();
  });

  test('a stored code that no row has: the head shows English and no row is marked', async () => {
    const page = await openSettings({ storage: { 'quillet-language': 'xx' } });
    assert.equal(await page.locator('.language-picker-current').getAttribute('data-code'), 'en');
    await page.locator('.language-picker-head').click();
    assert.equal(await page.locator('.language-option[data-current="true"]').count(), 0);
    await page.closeAll();
  });

  test('a pick closes the list at once and switches and stores 400 ms later', async () => {
    const page = await openSettings();
    await page.locator('.language-picker-head').click();
    await page.locator('.language-option[data-code="de"]').click();
    await advance(page, 10);
    assert.equal(await page.locator('.language-option').count(), 0);
    assert.equal(await page.locator('.language-picker-busy').count(), 1, 'loader in the head');
    // The picker is never disabled: it opens again while the pick is pending.
    await page.locator('.language-picker-head').click();
    assert.equal(await page.locator('.language-option').count(), 20);
    await advance(page, 389);
    assert.equal(await stored(page, 'quillet-language'), null);
    assert.equal(await page.locator('.language-picker-current').getAttribute('data-code'), 'en');
    await advance(page, 1);
    assert.equal(await stored(page, 'quillet-language'), 'de');
    assert.equal(await page.locator('.language-picker-current').getAttribute('data-code'), 'de');
    assert.equal(await page.locator('.language-picker-busy').count(), 0);
    await page.closeAll();
  });

  test('leaving the screen within 400 ms still switches and stores the language', async () => {
    const page = await openSettings();
    await page.locator('.language-picker-head').click();
    await page.locator('.language-option[data-code="ja"]').click();
    await advance(page, 100);
    await page.evaluate(() => window.__fx.unmountSettings());
    await advance(page, 400);
    assert.equal(await stored(page, 'quillet-language'), 'ja');
    // Opened again, the screen starts from the switched language.
    await page.evaluate(() => window.__fx.mountSettings());
    await advance(page, 200);
    assert.equal(await page.locator('.language-picker-current').getAttribute('data-code'), 'ja');
    assert.deepEqual(page.errors, []);
    await page.closeAll();
  });
});

describe('theme', () => {
  test('a press shows the loader on that button, disables both and applies the theme 400 ms later', async () => {
    const page = await openSettings();
    await page.locator('.settings-theme-button[data-theme-value="light"]').click();
    await advance(page, 10);
    assert.deepEqual(await themeButtons(page), [
      { value: 'light', active: false, disabled: true, loader: true },
      { value: 'dark', active: true, disabled: true, loader: false },
    ]);
    await advance(page, 380);
    assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-theme')), 'dark');
    assert.equal(await stored(page, 'quillet-theme'), 'dark');
    await advance(page, 10);
    assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-theme')), 'light');
    assert.equal(await stored(page, 'quillet-theme'), 'light');
    assert.deepEqual(await themeButtons(page), [
      { value: 'light', active: true, disabled: false, loader: false },
      { value: 'dark', active: false, disabled: false, loader: false },
    ]);
    await page.closeAll();
  });

  test('the active theme pressed again still waits 400 ms and stores it again', async () => {
    const page = await openSettings();
    await page.evaluate(() => localStorage.setItem('quillet-theme', 'changed elsewhere'));
    await page.locator('.settings-theme-button[data-theme-value="dark"]').click();
    await advance(page, 10);
    assert.equal((await themeButtons(page))[1].loader, true);
    await advance(page, 400);
    assert.equal(await stored(page, 'quillet-theme'), 'dark');
    assert.equal((await themeButtons(page))[1].loader, false);
    await page.closeAll();
  });

  test('the theme buttons are disabled under any other pending change', async () => {
    const page = await openSettings();
    await page.locator('.settings-change-location').click();
    await advance(page, 10);
    assert.ok((await themeButtons(page)).every((b) => b.disabled));
    await advance(page, 500);
    assert.ok((await themeButtons(page)).every((b) => !b.disabled));
    await page.closeAll();
  });
});

describe('download location', () => {
  test('"Change" is busy for 500 ms and changes nothing', async () => {
    const page = await openSettings();
    const before = await page.evaluate(() => JSON.stringify(localStorage));
    const change = page.locator('.settings-change-location');
    await change.click();
    await advance(page, 10);
    assert.equal(await change.isDisabled(), true);
    assert.equal(await change.locator('.spin').count(), 1);
    assert.equal((await change.textContent()).trim(), '');
    // Only its own marker disables it; the switches stay usable.
    assert.equal((await switchState(page, 'autoAccept')).disabled, false);
    await advance(page, 480);
    assert.equal(await change.isDisabled(), true);
    await advance(page, 10);
    assert.equal(await change.isDisabled(), false);
    assert.equal(await change.textContent(), 'Change');
    assert.equal(await page.locator('.settings-download-path').inputValue(), '/home/ana/Downloads/Quillet');
    assert.equal(await page.evaluate(() => JSON.stringify(localStorage)), before);
    await page.closeAll();
  });
});

describe('delayed switches', () => {
  const cases = [
    // [switch, stored key, stored before, event the main window hears at once]
    ['autoAccept', 'quillet-autoaccept', null, null],
    ['showFloatingWindow', 'show-floating-window', 'false', { event: 'floating_window_toggle', payload: { value: 'true' } }],
  ];
  for (const [name, key, before, event] of cases) {
    test(`${name}: disabled with a loader at once, moved and stored 400 ms later`, async () => {
      const page = await openSettings({ storage: before === null ? {} : { [key]: before } });
      await switchOf(page, name).click();
      await advance(page, 10);
      assert.deepEqual(await switchState(page, name), { on: false, disabled: true, loader: true, opacity: '0.6' });
      const emitted = await page.evaluate(() => window.__stub.emitted);
      assert.deepEqual(emitted, event ? [event] : []);
      await advance(page, 380);
      assert.equal(await stored(page, key), before);
      await advance(page, 10);
      assert.equal(await stored(page, key), 'true');
      assert.deepEqual(await switchState(page, name), { on: true, disabled: false, loader: false, opacity: '1' });

      // And back off again.
      await switchOf(page, name).click();
      await advance(page, 400);
      assert.equal(await stored(page, key), 'false');
      assert.equal((await switchState(page, name)).on, false);
      await page.closeAll();
    });
  }

  test('floating window with its key absent: on, and turning it off tells the main window "false"', async () => {
    const page = await openSettings();
    assert.equal((await switchState(page, 'showFloatingWindow')).on, true);
    await switchOf(page, 'showFloatingWindow').click();
    await advance(page, 400);
    assert.deepEqual(await page.evaluate(() => window.__stub.emitted), [{ event: 'floating_window_toggle', payload: { value: 'false' } }]);
    assert.equal(await stored(page, 'show-floating-window'), 'false');
    await page.closeAll();
  });

  test('floating window: an event that cannot be sent changes nothing and frees the switch', async () => {
    const page = await openSettings({ storage: { 'show-floating-window': 'false' } });
    await page.evaluate(() => {
      window.__QUILLET_INTERNALS__.emit = () => Promise.reject('emit refused');
    });
    await switchOf(page, 'showFloatingWindow').click();
    await advance(page, 1000);
    assert.equal(await stored(page, 'show-floating-window'), 'false');
    assert.deepEqual(await switchState(page, 'showFloatingWindow'), { on: false, disabled: false, loader: false, opacity: '1' });
    assert.ok(page.consoleLines.some((l) => l.includes('emit refused')));
    await page.closeAll();
  });

  test('two changes within 400 ms both land; the first to finish clears the marker', async () => {
    const page = await openSettings();
    await switchOf(page, 'autoAccept').click();
    await advance(page, 200);
    await page.locator('.language-picker-head').click();
    await page.locator('.language-option[data-code="fr"]').click();
    await advance(page, 10);
    // The language took the marker over.
    assert.equal((await switchState(page, 'autoAccept')).loader, false);
    assert.equal(await page.locator('.language-picker-busy').count(), 1);
    await advance(page, 200);
    assert.equal(await stored(page, 'quillet-autoaccept'), 'true');
    assert.equal(await page.locator('.language-picker-busy').count(), 0, 'cleared by the first change to finish');
    assert.equal(await stored(page, 'quillet-language'), null);
    await advance(page, 200);
    assert.equal(await stored(page, 'quillet-language'), 'fr');
    await page.closeAll();
  });

  test('switches moved just before leaving the screen are still stored', async () => {
    const page = await openSettings();
    await switchOf(page, 'autoAccept').click();
    await advance(page, 50);
    await page.evaluate(() => window.__fx.unmountSettings());
    await advance(page, 400);
    assert.equal(await stored(page, 'quillet-autoaccept'), 'true');
    assert.deepEqual(page.errors, []);
    await page.closeAll();
  });
});

describe('sound switch', () => {
  test('moves and stores at once; turning it on plays the received sound', async () => {
    const page = await openSettings();
    await switchOf(page, 'inAppSound').click();
    await advance(page, 10);
    assert.equal(await stored(page, 'quillet-inapp-sound'), 'false');
    assert.deepEqual(await switchState(page, 'inAppSound'), { on: false, disabled: false, loader: false, opacity: '1' });
    assert.deepEqual(await page.evaluate(() => window.__stub.sounds), []);

    await switchOf(page, 'inAppSound').click();
    await advance(page, 10);
    assert.equal(await stored(page, 'quillet-inapp-sound'), 'true');
    assert.equal((await switchState(page, 'inAppSound')).on, true);
    assert.deepEqual(
      await page.evaluate(() => window.__stub.sounds.map((s) => [s.kind, s.url, s.played])),
      [['file', '/notif_received.wav', true]],
    );
    await page.closeAll();
  });
});

describe('shell integration switch', () => {
  const cases = [
    // [registered at open, answer of the call, command called, position afterwards, logged]
    ['on, removal succeeds', true, { ok: null }, 'unregister_shell_integration', false, false],
    ['off, registration succeeds', false, { ok: null }, 'register_shell_integration', true, false],
    ['off, registration fails', false, { err: 'Failed to get current exe path: gone' }, 'register_shell_integration', false, true],
  ];
  for (const [name, registered, answer, command, after, logged] of cases) {
    test(name, async () => {
      const page = await openSettings({ answers: { is_shell_integration_registered: { ok: registered }, [command]: answer } });
      await switchOf(page, 'shellIntegration').click();
      await advance(page, 10);
      assert.equal((await calls(page, command)).length, 1);
      assert.deepEqual(await switchState(page, 'shellIntegration'), { on: after, disabled: false, loader: false, opacity: '1' });
      assert.equal(page.consoleLines.some((l) => l.startsWith('Failed to toggle shell integration:')), logged);
      await page.closeAll();
    });
  }

  test('busy while the call runs: disabled at 60 % with a loader, still showing the old position', async () => {
    const page = await openSettings({ answers: { register_shell_integration: { hang: true } } });
    await switchOf(page, 'shellIntegration').click();
    await advance(page, 10);
    assert.deepEqual(await switchState(page, 'shellIntegration'), { on: false, disabled: true, loader: true, opacity: '0.6' });
    await page.closeAll();
  });
});

describe('update box', () => {
  const RELEASE = {
    version: '2.0.0',
    download_url: 'https://10.0.0.9/setup-2.0.0.exe',
    file_type: 'exe',
    is_force_update: false,
    notes: 'First line\n<b>Second</b> line',
    size: '34.5 MB',
  };
  const status = (page) => page.locator('.settings-update-status').textContent();
  const checkButton = (page) => page.locator('.settings-check-updates');
  const box = (page) =>
    page.evaluate(() => ({
      updateNow: !!document.querySelector('.settings-update-now'),
      notesHead: document.querySelector('.settings-release-notes-head')?.textContent ?? null,
      notes: document.querySelector('.settings-release-notes-body')?.textContent ?? null,
      failed: document.querySelector('.settings-update-failed')?.textContent ?? null,
    }));

  test('idle before any check; "Check Updates" shows the checking state while the check runs', async () => {
    const page = await openSettings({ answers: { checkUpdate: { hang: true } } });
    assert.equal(await status(page), 'Check for the latest features and security updates.');
    await checkButton(page).click();
    await advance(page, 10);
    assert.equal(await status(page), 'Checking for updates...');
    assert.equal(await checkButton(page).isDisabled(), true);
    assert.equal(await checkButton(page).textContent(), 'Checking...');
    assert.equal(await checkButton(page).locator('.spin').count(), 1);
    await page.closeAll();
  });

  test('no release: up to date, and the stored release is removed', async () => {
    const page = await openSettings({ answers: { checkUpdate: { ok: null } }, storage: { quillet_pending_update: JSON.stringify(RELEASE) } });
    await checkButton(page).click();
    await advance(page, 10);
    assert.equal(await status(page), 'Your application is up to date.');
    assert.equal(await stored(page, 'quillet_pending_update'), null);
    assert.deepEqual(await box(page), { updateNow: false, notesHead: null, notes: null, failed: null });
    assert.equal(await checkButton(page).isDisabled(), false);
    await page.closeAll();
  });

  test('an optional release: status, notes as text with their line breaks, and "Update Now" opens the updater', async () => {
    const page = await openSettings({ answers: { checkUpdate: { ok: RELEASE }, openUpdateWindow: { ok: null } } });
    await checkButton(page).click();
    await advance(page, 10);
    assert.equal(await status(page), 'New version available: v2.0.0 (34.5 MB)');
    assert.deepEqual(await box(page), {
      updateNow: true,
      notesHead: 'Release Notes (v2.0.0)Size: 34.5 MB',
      notes: 'First line\n<b>Second</b> line',
      failed: null,
    });
    assert.equal(await page.locator('.settings-release-notes-body b').count(), 0);
    assert.deepEqual(JSON.parse(await stored(page, 'quillet_pending_update')), RELEASE);
    assert.deepEqual(await log(page), [], 'an optional release is not handed to the main window');

    await page.evaluate(() => localStorage.removeItem('quillet_pending_update'));
    await page.locator('.settings-update-now').click();
    await advance(page, 10);
    assert.deepEqual(await calls(page, 'openUpdateWindow'), [{ update: RELEASE }]);
    assert.deepEqual(JSON.parse(await stored(page, 'quillet_pending_update')), RELEASE, 'stored before the window opens');
    await page.closeAll();
  });

  test('a release without size or notes: no size anywhere, the notes box holds only its first line', async () => {
    const page = await openSettings({ answers: { checkUpdate: { ok: { ...RELEASE, size: null, notes: null } } } });
    await checkButton(page).click();
    await advance(page, 10);
    assert.equal(await status(page), 'New version available: v2.0.0');
    assert.deepEqual(await box(page), { updateNow: true, notesHead: 'Release Notes (v2.0.0)', notes: null, failed: null });
    await page.closeAll();
  });

  test('a mandatory release goes to the main window at once and again on "Update Now"', async () => {
    const forced = { ...RELEASE, is_force_update: true };
    const page = await openSettings({ answers: { checkUpdate: { ok: forced }, openUpdateWindow: { ok: null } } });
    await checkButton(page).click();
    await advance(page, 10);
    assert.equal(await status(page), 'Critical update available: v2.0.0 (34.5 MB)');
    assert.equal(await page.locator('.settings-update-status').evaluate((el) => getComputedStyle(el).color), 'rgb(239, 68, 68)');
    assert.deepEqual(await log(page), [['trigger', '2.0.0']]);
    await page.locator('.settings-update-now').click();
    await advance(page, 10);
    assert.deepEqual(await log(page), [['trigger', '2.0.0'], ['trigger', '2.0.0']]);
    assert.deepEqual(await calls(page, 'openUpdateWindow'), []);
    await page.closeAll();
  });

  test('without the main window\'s handler a mandatory release is offered like an optional one', async () => {
    const forced = { ...RELEASE, is_force_update: true };
    const page = await openSettings({ withTrigger: false, answers: { checkUpdate: { ok: forced }, openUpdateWindow: { ok: null } } });
    await checkButton(page).click();
    await advance(page, 10);
    await page.locator('.settings-update-now').click();
    await advance(page, 10);
    assert.deepEqual(await calls(page, 'openUpdateWindow'), [{ update: forced }]);
    await page.closeAll();
  });

  test('a failed check never says "up to date": the idle text stays, the failure is said, what was known stays', async () => {
    const page = await openSettings({ answers: { checkUpdate: { ok: RELEASE } } });
    await checkButton(page).click();
    await advance(page, 10);
    await page.evaluate(() => {
      window.__stub.answers.checkUpdate = { err: 'Request failed: could not resolve host' };
    });
    await checkButton(page).click();
    await advance(page, 10);
    assert.equal(await status(page), 'Check for the latest features and security updates.');
    assert.deepEqual(await box(page), {
      updateNow: true,
      notesHead: 'Release Notes (v2.0.0)Size: 34.5 MB',
      notes: 'First line\n<b>Second</b> line',
      failed: 'Check Updates: Failed',
    });
    assert.deepEqual(JSON.parse(await stored(page, 'quillet_pending_update')), RELEASE, 'a failed check leaves the stored release');
    assert.ok(page.consoleLines.some((l) => l.startsWith('Update check failed:')));

    // The next check that answers clears the failure.
    await page.evaluate(() => {
      window.__stub.answers.checkUpdate = { ok: null };
    });
    await checkButton(page).click();
    await advance(page, 10);
    assert.equal(await status(page), 'Your application is up to date.');
    assert.equal((await box(page)).failed, null);
    await page.closeAll();
  });

  test('the release found stays shown while a new check runs', async () => {
    const page = await openSettings({ answers: { checkUpdate: { ok: RELEASE } } });
    await checkButton(page).click();
    await advance(page, 10);
    await page.evaluate(() => {
      window.__stub.answers.checkUpdate = { hang: true };
    });
    await checkButton(page).click();
    await advance(page, 10);
    assert.equal(await status(page), 'Checking for updates...');
    assert.equal((await box(page)).updateNow, true);
    assert.equal((await box(page)).notesHead, 'Release Notes (v2.0.0)Size: 34.5 MB');
    await page.closeAll();
  });
});

describe('narrow windows', () => {
  test('below the 900 px breakpoint nothing sticks out of the card, long names included', async () => {
    const release = { version: '2.0.0', download_url: 'u', file_type: 'exe', is_force_update: false, notes: 'x'.repeat(400), size: '34.5 MB' };
    for (const width of [899, 600]) {
      const page = await openSettings({
        viewport: { width, height: 720 },
        answers: { checkUpdate: { ok: release }, get_download_path: { ok: '/home/' + 'very-long-folder-name/'.repeat(12) + 'Quillet' } },
      });
      await page.locator('.settings-check-updates').click();
      await advance(page, 10);
      const overflow = await page.evaluate(() => {
        const view = document.querySelector('.settings-view');
        const card = document.querySelector('.settings-card').getBoundingClientRect();
        const out = [...document.querySelectorAll('.settings-card *')]
          .filter((el) => !el.closest('.language-picker-list'))
          .filter((el) => {
            const r = el.getBoundingClientRect();
            return r.width > 0 && (r.right > card.right + 0.5 || r.left < card.left - 0.5);
          })
          .map((el) => el.className.baseVal ?? el.className);
        return { scrolls: view.scrollWidth > view.clientWidth, out };
      });
      assert.deepEqual(overflow, { scrolls: false, out: [] }, `width ${width}`);
      await page.closeAll();
    }
  });
});
