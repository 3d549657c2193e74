// The page script's shell module against the stubbed bridge: invocations,
// errors, event subscriptions, window actions with their fallback, dialogs and
// drag-and-drop events.

import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { advance, buildFixture, launchBrowser, openPage, startServer } from '../lib/harness.mjs';

let browser, server, fixtureDir;
before(async () => {
  fixtureDir = await buildFixture();
  server = await startServer({ '/fixture/': fixtureDir });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
  if (fixtureDir) rmSync(fixtureDir, { recursive: true, force: true });
});

async function fixture(options = {}) {
  const page = await openPage(browser, options);
  await page.goto(server.url + '/fixture/index.html');
  await advance(page, 20);
  return page;
}
const calls = (page) => page.evaluate(() => window.__stub.calls.map((c) => [c.cmd, c.args]));

describe('shell module', () => {
  test('commands go out by name with camelCase arguments and come back as JSON values', async () => {
    const page = await fixture({ answers: { send_files: { ok: null }, get_nearby_devices: { ok: [{ id: 'a', name: 'A' }] } } });
    const devices = await page.evaluate(async () => {
      const s = window.__fx.shell;
      await s.sendFiles({ ip: '10.0.0.2', port: 45821, name: 'Me', filePaths: ['/tmp/a'], transferId: 't1' });
      return s.getNearbyDevices();
    });
    assert.deepEqual(devices, [{ id: 'a', name: 'A' }]);
    assert.deepEqual(await calls(page), [
      ['send_files', { ip: '10.0.0.2', port: 45821, name: 'Me', filePaths: ['/tmp/a'], transferId: 't1' }],
      ['get_nearby_devices', {}],
    ]);
    await page.closeAll();
  });

  test('failures reach the pages as plain error texts', async () => {
    const page = await fixture({ answers: { request_connection: { err: 'offline' } } });
    const got = await page.evaluate(async () => {
      const s = window.__fx.shell;
      const texts = [];
      await s.requestConnection({ ip: '1', port: 1, name: 'n', os: 'Windows', mac: 'Desktop MAC' }).catch((e) => texts.push(e));
      // A bridge that rejects with an Error object still yields its text.
      const real = window.__QUILLET_INTERNALS__.invoke;
      window.__QUILLET_INTERNALS__.invoke = () => Promise.reject(new Error('Update required'));
      await s.invoke('accept_transfer', { ip: '1' }).catch((e) => texts.push(e));
      window.__QUILLET_INTERNALS__.invoke = real;
      // No shell at all.
      const bridge = window.__QUILLET_INTERNALS__;
      delete window.__QUILLET_INTERNALS__;
      await s.invoke('get_device_name').catch((e) => texts.push(e));
      window.__QUILLET_INTERNALS__ = bridge;
      return texts;
    });
    assert.deepEqual(got, ['offline', 'Update required', 'shell bridge unavailable']);
    await page.closeAll();
  });

  test('listen hands over payloads until unlistened; unlistening twice is harmless', async () => {
    const page = await fixture();
    const got = await page.evaluate(async () => {
      const seen = [];
      const stop = await window.__fx.shell.listen('connection_lost', (p) => seen.push(p));
      window.__stub.fire('connection_lost', { ip: '10.0.0.9' });
      stop();
      stop();
      window.__stub.fire('connection_lost', { ip: '10.0.0.10' });
      return { seen, left: window.__stub.listenerCount('connection_lost') };
    });
    assert.deepEqual(got, { seen: [{ ip: '10.0.0.9' }], left: 0 });
    await page.closeAll();
  });

  test('a subscription ended before the shell confirmed it is removed and delivers nothing', async () => {
    const page = await fixture();
    const got = await page.evaluate(async () => {
      const seen = [];
      const stop = window.__fx.shell.subscribe('transfer_complete', (p) => seen.push(p));
      stop();
      await new Promise((r) => queueMicrotask(r));
      await Promise.resolve();
      window.__stub.fire('transfer_complete', {});
      return { seen, left: window.__stub.listenerCount('transfer_complete') };
    });
    assert.deepEqual(got, { seen: [], left: 0 });
    await page.closeAll();
  });

  test('window actions try the shell first and fall back to the program command', async () => {
    for (const [granted, want] of [
      [false, [['plugin:window|minimize', { label: 'main' }], ['app_minimize', {}]]],
      [true, [['plugin:window|minimize', { label: 'main' }]]],
    ]) {
      const answers = { app_minimize: { ok: null } };
      if (granted) answers['plugin:window|minimize'] = { ok: null };
      const page = await fixture({ answers });
      await page.evaluate(() => window.__fx.shell.appWindow.minimize());
      assert.deepEqual(await calls(page), want);
      await page.closeAll();
    }
  });

  test('window queries name the calling window; focus changes arrive as booleans', async () => {
    const page = await fixture({ windowLabel: 'floating', answers: { 'plugin:window|is_minimized': { ok: true } } });
    const got = await page.evaluate(async () => {
      const w = window.__fx.shell.appWindow;
      const seen = [];
      w.onFocusChanged((f) => seen.push(f));
      await Promise.resolve();
      window.__stub.fire('window:focus-changed', false);
      window.__stub.fire('window:focus-changed', true);
      return { minimized: await w.isMinimized(), seen };
    });
    assert.deepEqual(got, { minimized: true, seen: [false, true] });
    assert.deepEqual((await calls(page)).at(-1), ['plugin:window|is_minimized', { label: 'floating' }]);
    await page.closeAll();
  });

  test('the file dialog answers a list of paths whatever form the shell gives', async () => {
    for (const [answer, want] of [
      ['/home/u/a.txt', ['/home/u/a.txt']],
      [['/a', '/b'], ['/a', '/b']],
      [null, []],
    ]) {
      const page = await fixture({ answers: { 'plugin:dialog|open': { ok: answer } } });
      const got = await page.evaluate(() => window.__fx.shell.dialog.openDialog({ multiple: true, title: 'Select files to send' }));
      assert.deepEqual(got, want);
      assert.deepEqual(await calls(page), [['plugin:dialog|open', { options: { multiple: true, title: 'Select files to send' } }]]);
      await page.closeAll();
    }
  });

  test('drag-and-drop events keep their kind and text paths; malformed ones are dropped', async () => {
    const page = await fixture();
    const got = await page.evaluate(async () => {
      const seen = [];
      window.__fx.shell.onDragDrop((e) => seen.push(e));
      await Promise.resolve();
      window.__stub.fire('webview:drag-drop', { type: 'enter', paths: ['/x'] });
      window.__stub.fire('webview:drag-drop', { type: 'drop', paths: ['/x', 7, '/y'] });
      window.__stub.fire('webview:drag-drop', { type: 'explode', paths: [] });
      window.__stub.fire('webview:drag-drop', null);
      window.__stub.fire('webview:drag-drop', { type: 'leave' });
      return seen;
    });
    assert.deepEqual(got, [
      { type: 'enter', paths: ['/x'] },
      { type: 'drop', paths: ['/x', '/y'] },
      { type: 'leave', paths: [] },
    ]);
    await page.closeAll();
  });

  test('emit reaches the listeners of this window too', async () => {
    const page = await fixture();
    const got = await page.evaluate(async () => {
      const seen = [];
      await window.__fx.shell.listen('floating_window_toggle', (p) => seen.push(p));
      await window.__fx.shell.emit('floating_window_toggle', { value: 'false' });
      return seen;
    });
    assert.deepEqual(got, [{ value: 'false' }]);
    await page.closeAll();
  });
});
