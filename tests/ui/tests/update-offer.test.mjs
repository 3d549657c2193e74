// The update offer of the main window: the check and hand-over functions, the
// two forms of the offer, and how the built main page wires them up (the
// start-up check, the mandatory cover, the settings screen's hand-over).

import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { advance, buildFixture, launchBrowser, openPage, startServer } from '../lib/harness.mjs';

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

const OPTIONAL = {
  version: '2.0.0',
  download_url: 'https://10.0.0.9/setup-2.0.0.exe',
  file_type: 'exe',
  is_force_update: false,
  notes: 'Faster transfers\n<i>Fixed</i> a crash',
  size: '34.5 MB',
};
const FORCED = { ...OPTIONAL, version: '3.0.0', is_force_update: true, size: '48.2 MB' };

async function fixturePage(options = {}) {
  const page = await openPage(browser, options);
  page.consoleLines = [];
  page.on('console', (m) => page.consoleLines.push(m.text()));
  await page.goto(server.url + '/fixture/index.html');
  await advance(page, 50);
  return page;
}

const stored = (page) => page.evaluate(() => localStorage.getItem('quillet_pending_update'));
const calls = (page, cmd) => page.evaluate((c) => window.__stub.callsOf(c).map((x) => x.args), cmd);
const log = (page) => page.evaluate(() => JSON.parse(JSON.stringify(window.__fx.log)));

describe('update functions', () => {
  const PREVIOUS = JSON.stringify({ ...OPTIONAL, version: '1.9.0' });
  const cases = [
    // [name, answer of checkUpdate, what checkForUpdates gives, what runUpdateCheck says, stored afterwards]
    ['a release', { ok: OPTIONAL }, OPTIONAL, 'found', JSON.stringify(OPTIONAL)],
    ['no release', { ok: null }, null, 'none', null],
    ['a failed check keeps the stored release', { err: 'Request failed: timeout' }, null, 'failed', PREVIOUS],
  ];
  for (const [name, answer, result, status, after] of cases) {
    test(`checkForUpdates: ${name}`, async () => {
      const page = await fixturePage({ answers: { checkUpdate: answer }, storage: { quillet_pending_update: PREVIOUS } });
      assert.deepEqual(await page.evaluate(() => window.__fx.checkForUpdates()), result);
      assert.equal(await stored(page), after);
      assert.equal(await page.evaluate(() => window.__fx.runUpdateCheck().then((o) => o.status)), status);
      assert.equal(page.consoleLines.some((l) => l.startsWith('Update check failed:')), status === 'failed');
      await page.closeAll();
    });
  }

  test('openUpdater stores the release before opening the window with it; null opens it empty', async () => {
    const page = await fixturePage({ answers: { openUpdateWindow: { ok: null } } });
    await page.evaluate(() => {
      window.__QUILLET_INTERNALS__.invoke = ((inner) => (cmd, args) => {
        window.__storedWhenOpened = localStorage.getItem('quillet_pending_update');
        return inner(cmd, args);
      })(window.__QUILLET_INTERNALS__.invoke);
    });
    await page.evaluate((u) => window.__fx.openUpdater(u), OPTIONAL);
    assert.equal(await page.evaluate(() => window.__storedWhenOpened), JSON.stringify(OPTIONAL));
    await page.evaluate(() => window.__fx.openUpdater(null));
    assert.deepEqual(await calls(page, 'openUpdateWindow'), [{ update: OPTIONAL }, { update: null }]);
    assert.equal(await stored(page), JSON.stringify(OPTIONAL), 'null leaves the stored release');
    await page.closeAll();
  });

  test('openUpdater and getAppVersion never fail', async () => {
    const page = await fixturePage({ answers: { openUpdateWindow: { err: 'not available yet' }, appVersion: { err: 'gone' } } });
    assert.equal(await page.evaluate((u) => window.__fx.openUpdater(u).then(() => 'resolved'), OPTIONAL), 'resolved');
    assert.ok(page.consoleLines.some((l) => l.startsWith('Failed to open update window:') && l.includes('not available yet')));
    assert.equal(await page.evaluate(() => window.__fx.getAppVersion()), '1.1.0');
    await page.evaluate(() => {
      window.__stub.answers.appVersion = { ok: '1.4.2' };
    });
    assert.equal(await page.evaluate(() => window.__fx.getAppVersion()), '1.4.2');
    await page.closeAll();
  });
});

describe('the offer', () => {
  const modal = (page, spec) => page.evaluate((s) => window.__fx.modal(s), spec);
  const texts = (page, selector) => page.locator(selector).allTextContents();

  test('optional: a dialog over a dimmed backdrop with version, size and notes as text', async () => {
    const page = await fixturePage();
    await modal(page, { update: OPTIONAL });
    await advance(page, 10);
    assert.equal(await page.locator('#force-update-fullscreen-overlay').count(), 0);
    const look = await page.evaluate(() => {
      const b = getComputedStyle(document.querySelector('.update-offer-backdrop'));
      const d = document.querySelector('.update-offer-dialog');
      return { zIndex: b.zIndex, backdrop: b.backgroundColor, maxWidth: getComputedStyle(d).maxWidth, radius: getComputedStyle(d).borderRadius };
    });
    assert.deepEqual(look, { zIndex: '999999', backdrop: 'rgba(0, 0, 0, 0.65)', maxWidth: '480px', radius: '24px' });
    assert.deepEqual(await texts(page, '.update-offer-title'), ['Update Available']);
    assert.deepEqual(await texts(page, '.update-offer-chip'), ['v2.0.0', '34.5 MB']);
    assert.equal(await page.locator('.update-offer-notes-body').textContent(), OPTIONAL.notes);
    assert.equal(await page.locator('.update-offer-notes-body i').count(), 0);
    assert.deepEqual(await texts(page, '.update-offer-actions button'), ['Later', 'Update Now']);
    await page.closeAll();
  });

  test('optional: Later, the cross and the backdrop close it; a click inside the dialog does not', async () => {
    const page = await fixturePage();
    await modal(page, { update: OPTIONAL });
    await advance(page, 10);
    await page.locator('.update-offer-desc').click();
    await page.locator('.update-offer-later').click();
    await page.locator('[aria-label="Close"]').click();
    await page.locator('.update-offer-backdrop').click({ position: { x: 5, y: 5 } });
    await page.locator('.update-offer-update').click();
    assert.deepEqual(await log(page), ['close', 'close', 'close', 'update']);
    await page.closeAll();
  });

  test('optional without size or notes: no size chip, no notes', async () => {
    const page = await fixturePage();
    await modal(page, { update: { ...OPTIONAL, size: null, notes: null } });
    await advance(page, 10);
    assert.deepEqual(await texts(page, '.update-offer-chip'), ['v2.0.0']);
    assert.equal(await page.locator('.update-offer-notes').count(), 0);
    await page.closeAll();
  });

  test('mandatory: covers the window with no way out but updating or ending the application', async () => {
    const page = await fixturePage();
    await modal(page, { update: FORCED });
    await advance(page, 10);
    const overlay = page.locator('#force-update-fullscreen-overlay');
    const look = await overlay.evaluate((el) => {
      const cs = getComputedStyle(el);
      const r = el.getBoundingClientRect();
      return { position: cs.position, zIndex: cs.zIndex, full: r.left === 0 && r.top === 0 && r.width === innerWidth && r.height === innerHeight, select: cs.userSelect };
    });
    assert.deepEqual(look, { position: 'fixed', zIndex: '99999999', full: true, select: 'none' });
    assert.deepEqual(await texts(page, '.update-offer-title'), ['Update Required']);
    // The dictionary's text wins over the call's own default.
    assert.equal(
      await page.locator('.update-offer-desc').textContent(),
      'A mandatory update is required to continue using Quillet. All features are temporarily disabled until you update.',
    );
    assert.deepEqual(await texts(page, '.update-offer-chip'), ['New Version: v3.0.0', '48.2 MB']);
    assert.equal(await page.locator('.update-offer-notes-head').textContent(), 'Release Notes');
    assert.equal(await page.locator('.divider-button button').textContent(), 'OR');
    assert.equal(await page.locator('.update-offer-logo img').getAttribute('alt'), 'Quillet Logo');
    assert.equal(await page.locator('[aria-label="Close"]').count(), 0);

    await page.keyboard.press('Escape');
    await overlay.click({ position: { x: 5, y: 5 } });
    await page.locator('.divider-button button').click();
    assert.deepEqual(await log(page), [], 'nothing dismisses it');
    await page.locator('.update-offer-update').click();
    await page.locator('.update-offer-exit').click();
    assert.deepEqual(await log(page), ['update', 'exit']);
    assert.equal(await overlay.count(), 1);
    await page.closeAll();
  });

  test('mandatory without an exit handler: "Close Application" closes the offer', async () => {
    const page = await fixturePage();
    await modal(page, { update: FORCED, withExit: false });
    await advance(page, 10);
    await page.locator('.update-offer-exit').click();
    assert.deepEqual(await log(page), ['close']);
    await page.closeAll();
  });

  test('nothing is drawn while the offer is closed', async () => {
    const page = await fixturePage();
    for (const update of [OPTIONAL, FORCED]) {
      await modal(page, { update, isOpen: false });
      await advance(page, 10);
      assert.equal(await page.locator('.update-offer-backdrop, #force-update-fullscreen-overlay').count(), 0);
    }
    await page.closeAll();
  });
});

describe('main window', () => {
  /** The built main page with the stub; the start-up check answers `check`. */
  async function mainPage(check, answers = {}) {
    const page = await openPage(browser, { answers: { checkUpdate: check, openUpdateWindow: { ok: null }, ...answers } });
    page.consoleLines = [];
    page.on('console', (m) => page.consoleLines.push(m.text()));
    await page.goto(server.url + '/index.html');
    await advance(page, 200);
    return page;
  }
  const openSettingsTab = async (page) => {
    await page.locator('[data-tab="settings"]').click();
    await advance(page, 200);
  };

  test('the start-up check offers an optional release; Update Now opens the updater and closes the offer', async () => {
    const page = await mainPage({ ok: OPTIONAL });
    assert.equal((await calls(page, 'checkUpdate')).length, 1);
    assert.equal(await page.locator('.update-offer-dialog').count(), 1);
    assert.equal(await stored(page), JSON.stringify(OPTIONAL));
    await advance(page, 2200);
    await page.locator('.update-offer-update').click();
    await advance(page, 10);
    assert.deepEqual(await calls(page, 'openUpdateWindow'), [{ update: OPTIONAL }]);
    assert.equal(await page.locator('.update-offer-dialog').count(), 0);
    await page.closeAll();
  });

  test('Later closes the optional offer and leaves the window usable', async () => {
    const page = await mainPage({ ok: OPTIONAL });
    await advance(page, 2200);
    await page.locator('.update-offer-later').click();
    await advance(page, 10);
    assert.equal(await page.locator('.update-offer-dialog').count(), 0);
    await openSettingsTab(page);
    assert.equal(await page.locator('.settings-view').count(), 1);
    await page.closeAll();
  });

  test('a mandatory release covers even the splash, and stays after Update Now', async () => {
    const page = await mainPage({ ok: FORCED }, { exit_app: { ok: null } });
    assert.equal(await page.locator('.splash-screen').count(), 1, 'the splash is still up');
    const onTop = await page.evaluate(() => !!document.elementFromPoint(innerWidth / 2, 40)?.closest('#force-update-fullscreen-overlay'));
    assert.equal(onTop, true);
    await page.locator('.update-offer-update').click();
    await advance(page, 10);
    assert.deepEqual(await calls(page, 'openUpdateWindow'), [{ update: FORCED }]);
    assert.equal(await page.locator('#force-update-fullscreen-overlay').count(), 1);
    await page.locator('.update-offer-exit').click();
    await advance(page, 10);
    assert.equal((await calls(page, 'exit_app')).length, 1);
    assert.equal((await calls(page, 'app_close')).length, 0);
    await page.closeAll();
  });

  test('when the program refuses to exit, the window is closed instead', async () => {
    const page = await mainPage({ ok: FORCED }, { exit_app: { err: 'refused' }, app_close: { ok: null } });
    await page.locator('.update-offer-exit').click();
    await advance(page, 10);
    const cmds = await page.evaluate(() => window.__stub.calls.map((c) => c.cmd));
    assert.deepEqual(cmds.filter((c) => ['exit_app', 'plugin:window|close', 'app_close'].includes(c)), ['exit_app', 'plugin:window|close', 'app_close']);
    await page.closeAll();
  });

  test('a failed start-up check shows nothing and keeps the stored release', async () => {
    const page = await openPage(browser, { answers: { checkUpdate: { err: 'Request failed' } }, storage: { quillet_pending_update: JSON.stringify(OPTIONAL) } });
    await page.goto(server.url + '/index.html');
    await advance(page, 2500);
    assert.equal(await page.locator('.update-offer-dialog, #force-update-fullscreen-overlay').count(), 0);
    assert.equal(await stored(page), JSON.stringify(OPTIONAL));
    assert.deepEqual(page.errors, []);
    await page.closeAll();
  });

  test('a mandatory release found on the settings screen brings up the cover at once', async () => {
    const page = await mainPage({ ok: null });
    await advance(page, 2200);
    await openSettingsTab(page);
    await page.evaluate((u) => {
      window.__stub.answers.checkUpdate = { ok: u };
    }, FORCED);
    await page.locator('.settings-check-updates').click();
    await advance(page, 10);
    assert.equal(await page.locator('#force-update-fullscreen-overlay').count(), 1);
    assert.deepEqual(await page.locator('#force-update-fullscreen-overlay .update-offer-chip').allTextContents(), ['New Version: v3.0.0', '48.2 MB']);
    await page.closeAll();
  });
});
