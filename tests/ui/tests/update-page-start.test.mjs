// The updates page as it starts: its theme, and where it finds the release
// (the program's pending one, the stored one, a fresh check) or that there is none.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { CHECKING, FORCED, OPTIONAL, useUpdatePage, view } from '../lib/update-page.mjs';

const updatePage = useUpdatePage();

describe('theme', () => {
  test('"light" in quillet-theme, else in theme, gives the light palette; anything else dark', async () => {
    const cases = [
      [{ 'quillet-theme': 'light' }, 'light'],
      [{ theme: 'light' }, 'light'],
      [{ 'quillet-theme': 'dark', theme: 'light' }, 'dark'],
      [{ 'quillet-theme': 'Light' }, 'dark'],
      [{}, 'dark'],
    ];
    const page = await updatePage({ answers: { getPendingUpdate: { hang: true } } });
    for (const [storage, want] of cases) {
      await page.evaluate((s) => {
        localStorage.clear();
        for (const [k, v] of Object.entries(s)) localStorage.setItem(k, v);
      }, storage);
      await page.reload();
      const got = await page.evaluate(() => ({
        attr: document.documentElement.getAttribute('data-theme'),
        cls: document.documentElement.classList.contains('light-theme'),
        bg: getComputedStyle(document.body).backgroundColor,
      }));
      assert.deepEqual(got, { attr: want, cls: want === 'light', bg: want === 'light' ? 'rgb(240, 244, 248)' : 'rgb(10, 10, 15)' }, JSON.stringify(storage));
    }
    await page.closeAll();
  });
});

describe('finding the release', () => {
  test('checking while the program has not answered', async () => {
    const page = await updatePage({ answers: { getPendingUpdate: { hang: true } } });
    assert.deepEqual(await view(page), CHECKING);
    await page.closeAll();
  });

  const stored = JSON.stringify({ ...OPTIONAL, version: '1.5.0' });
  const cases = [
    // [name, answers, stored release, version offered (null: up to date with that version text)]
    ['the program\'s pending release wins over the stored one', { getPendingUpdate: { ok: OPTIONAL } }, stored, 'v2.0.0'],
    ['the stored release when the program has none', { getPendingUpdate: { ok: null } }, stored, 'v1.5.0'],
    ['the stored release when the program fails', { getPendingUpdate: { err: 'not available yet' } }, stored, 'v1.5.0'],
    ['a fresh check when nothing is stored', { getPendingUpdate: { ok: null }, checkUpdate: { ok: FORCED } }, null, 'v3.0.0'],
    ['a fresh check when the stored text does not parse', { getPendingUpdate: { ok: null }, checkUpdate: { ok: FORCED } }, '{not json', 'v3.0.0'],
    ['up to date with the program\'s version', { getPendingUpdate: { ok: null }, checkUpdate: { ok: null }, appVersion: { ok: '1.4.2' } }, null, '(1.4.2)'],
    ['a failed check counts as no release', { getPendingUpdate: { ok: null }, checkUpdate: { err: 'timeout' }, appVersion: { ok: '1.4.2' } }, null, '(1.4.2)'],
    ['the page\'s version when the program cannot tell', { getPendingUpdate: { ok: null }, checkUpdate: { ok: null }, appVersion: { err: 'gone' } }, null, '(1.1.0)'],
  ];
  for (const [name, answers, storedText, want] of cases) {
    test(name, async () => {
      const page = await updatePage({ answers, storage: storedText ? { quillet_pending_update: storedText } : {} });
      const got = await view(page);
      if (want.startsWith('v')) {
        assert.equal(got.version, want);
        assert.equal(got.buttons.at(-1), 'Download & Install');
      } else {
        assert.deepEqual(got, {
          icon: ['badge-ok'],
          title: "You're Up to Date",
          subtitle: `Quillet is running the latest version ${want}`,
          version: null,
          size: null,
          notes: null,
          progress: null,
          buttons: ['Close'],
        });
      }
      await page.closeAll();
    });
  }

  test('logs what it could not use', async () => {
    const page = await updatePage({
      answers: { getPendingUpdate: { err: 'no such command' }, checkUpdate: { err: 'offline' } },
      storage: { quillet_pending_update: '{broken' },
    });
    for (const start of ['getPendingUpdate not available yet:', 'localStorage quillet_pending_update parse error:', 'Update check error:']) {
      assert.ok(page.consoleLines.some((l) => l.startsWith(start)), start);
    }
    await page.closeAll();
  });
});
