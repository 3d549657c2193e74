// The updates page's offer of a release, how it closes its window, and how it
// behaves without the native bridge.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { advance } from '../lib/harness.mjs';
import { FORCED, OPTIONAL, calls, click, fire, offer, useUpdatePage, view } from '../lib/update-page.mjs';

const updatePage = useUpdatePage();

describe('offer', () => {
  const cases = [
    ['optional', OPTIONAL],
    ['mandatory without size', FORCED],
    ['notes of white space only', { ...OPTIONAL, notes: ' \n\t ' }],
    ['no notes and no size', { ...OPTIONAL, notes: null, size: null }],
  ];
  for (const [name, info] of cases) {
    test(name, async () => {
      const page = await updatePage({ answers: { getPendingUpdate: { ok: info } } });
      assert.deepEqual(await view(page), offer(info));
      await page.closeAll();
    });
  }

  test('release texts are shown as text', async () => {
    const page = await updatePage({ answers: { getPendingUpdate: { ok: { ...OPTIONAL, version: '<img src=x onerror="window.__pwned=1">' } } } });
    assert.equal(await page.evaluate(() => document.querySelectorAll('img, b').length + (window.__pwned ? 1 : 0)), 0);
    await page.closeAll();
  });

  test('"Later" closes the window; "Close Application" ends the application and closes the window', async () => {
    for (const [info, wantExit] of [
      [OPTIONAL, 0],
      [FORCED, 1],
    ]) {
      const page = await updatePage({ answers: { getPendingUpdate: { ok: info }, closeUpdateWindow: { ok: null }, exit_app: { err: 'ignored' } } });
      await click(page, 'btn-secondary');
      assert.equal((await calls(page, 'exit_app')).length, wantExit);
      assert.equal((await calls(page, 'closeUpdateWindow')).length, 1);
      assert.deepEqual(page.errors, []);
      await page.closeAll();
    }
  });

  test('a release handed over later is offered at once, whatever the page shows', async () => {
    const page = await updatePage({ answers: { getPendingUpdate: { hang: true } } });
    await fire(page, 'update-info-changed', FORCED);
    await advance(page, 10);
    assert.deepEqual(await view(page), offer(FORCED));
    await page.closeAll();
  });
});

describe('closing the window', () => {
  const cases = [
    // [closeUpdateWindow, the window handle's close, attempts expected, closed the web way]
    ['by the program', { ok: null }, { err: 'not allowed' }, ['closeUpdateWindow'], 0],
    ['by the window handle when the program cannot', { err: 'not available yet' }, { ok: null }, ['closeUpdateWindow', 'plugin:window|close'], 0],
    ['the web way when both refuse', { err: 'not available yet' }, { err: 'not allowed' }, ['closeUpdateWindow', 'plugin:window|close'], 1],
  ];
  for (const [name, program, handle, attempts, web] of cases) {
    test(name, async () => {
      const page = await updatePage({
        answers: { getPendingUpdate: { ok: null }, checkUpdate: { ok: null }, appVersion: { ok: '1.1.0' }, closeUpdateWindow: program, 'plugin:window|close': handle },
      });
      await click(page, 'btn-primary');
      const cmds = await page.evaluate(() => window.__stub.calls.map((c) => c.cmd).filter((c) => c.includes('lose')));
      assert.deepEqual(cmds, attempts);
      assert.equal(await page.evaluate(() => window.__closedTheWebWay), web);
      await page.closeAll();
    });
  }
});

describe('without the native bridge', () => {
  test('a stored release offered outside the developer mode fails to download and never claims an installation', async () => {
    const page = await updatePage({ shell: false, storage: { quillet_pending_update: JSON.stringify(OPTIONAL) } });
    assert.deepEqual(await view(page), offer(OPTIONAL));
    await click(page, 'btn-primary');
    await advance(page, 10000);
    const got = await view(page);
    assert.equal(got.title, 'Download Failed');
    assert.equal(got.subtitle, 'The bridge to the native side is not available.');
    // Closing still works the web way.
    await click(page, 'btn-primary');
    assert.equal(await page.evaluate(() => window.__closedTheWebWay), 1);
    assert.deepEqual(page.errors, []);
    await page.closeAll();
  });

  test('nothing stored: the page says it is up to date with its own version', async () => {
    const page = await updatePage({ shell: false });
    assert.equal((await view(page)).subtitle, 'Quillet is running the latest version (1.1.0)');
    await page.closeAll();
  });

  test('the developer mode still simulates everything', async () => {
    const page = await updatePage({ shell: false, storage: { quillet_mock_update_mode: 'force' } });
    await click(page, 'btn-primary');
    await advance(page, 2000 + 400 + 2500);
    assert.equal((await view(page)).title, 'Installation Complete');
    await page.closeAll();
  });
});
