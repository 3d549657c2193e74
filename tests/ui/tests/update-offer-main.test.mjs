// How the built main page wires the update offer up: the start-up check, the
// mandatory cover over everything, ending the application, and the settings
// screen's hand-over of a mandatory release.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { advance, openPage, useBrowserAndServer } from '../lib/harness.mjs';
import { calls, FORCED, OPTIONAL, storedRelease } from '../lib/releases.mjs';

const env = useBrowserAndServer();

const stored = storedRelease;

describe('main window', () => {
  /** The built main page with the stub; the start-up check answers `check`. */
  async function mainPage(check, answers = {}) {
    const page = await openPage(env.browser, { answers: { checkUpdate: check, openUpdateWindow: { ok: null }, ...answers } });
    page.consoleLines = [];
    page.on('console', (m) => page.consoleLines.push(m.text()));
    await page.goto(env.url + '/index.html');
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

  for (const close of [{ ok: null }, { err: 'window not found: main' }]) {
    test(`when the program refuses to exit, the window is closed instead (close answers ${JSON.stringify(close)})`, async () => {
      const page = await mainPage({ ok: FORCED }, { exit_app: { err: 'refused' }, app_close: close });
      await page.locator('.update-offer-exit').click();
      await advance(page, 10);
      const cmds = await page.evaluate(() => window.__stub.calls.map((c) => c.cmd));
      assert.deepEqual(cmds.filter((c) => ['exit_app', 'plugin:window|close', 'app_close'].includes(c)), ['exit_app', 'plugin:window|close', 'app_close']);
      // A close that fails too is the end of the line: ignored, never an unhandled rejection.
      assert.deepEqual(page.errors, []);
      await page.closeAll();
    });
  }

  test('a failed start-up check shows nothing and keeps the stored release', async () => {
    const page = await openPage(env.browser, { answers: { checkUpdate: { err: 'Request failed' } }, storage: { quillet_pending_update: JSON.stringify(OPTIONAL) } });
    await page.goto(env.url + '/index.html');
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
