// The settings screen's update box, and the screen in narrow windows.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { advance } from '../lib/harness.mjs';
import { calls, log, stored, useSettingsScreen } from '../lib/settings-page.mjs';

const openSettings = useSettingsScreen();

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
