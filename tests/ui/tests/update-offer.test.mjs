// The update offer of the main window: the check and hand-over functions and
// the two forms of the offer, on the component fixture page.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { advance, openPage, useBrowserAndServer } from '../lib/harness.mjs';
import { calls, FORCED, OPTIONAL, storedRelease } from '../lib/releases.mjs';

const env = useBrowserAndServer('settings-fixture.tsx');

async function fixturePage(options = {}) {
  const page = await openPage(env.browser, options);
  page.consoleLines = [];
  page.on('console', (m) => page.consoleLines.push(m.text()));
  await page.goto(env.url + '/fixture/index.html');
  await advance(page, 50);
  return page;
}

const stored = storedRelease;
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
  const modal = (page, content) => page.evaluate((c) => window.__fx.modal(c), content);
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
    assert.equal(await page.locator('.update-offer-notes-body b').count(), 0);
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
