// The main window's frame on its own page: the title bar's window buttons with
// their fall-backs, the maximize toggle counted per gesture, the location
// text; the sidebar's tabs, drag handle and Download tile; and the frame in
// the built page around the screens.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { advance, fixtureSuite, openFixture, openPage } from '../lib/harness.mjs';

const suite = fixtureSuite('screens.tsx');

// What today's program answers: the shell refuses the window actions and
// grants its maximized query; the program's commands do the work.
const PROGRAM = {
  'plugin:window|is_maximized': { ok: false },
  app_start_dragging: { ok: null },
  app_minimize: { ok: null },
  app_toggle_maximize: { ok: null },
  app_is_maximized: { ok: false },
  app_close: { ok: null },
  show_floating_window: { ok: null },
  reveal_file: { err: 'FILE_NOT_FOUND' },
};

/** The fixture page with one part mounted; console lines are kept on page.consoleLines. */
async function mounted(name, props = {}, answers = PROGRAM, options = {}) {
  const page = await openFixture(suite, { ...options, answers });
  await page.evaluate(([n, p]) => window.__fx.mount(n, p), [name, props]);
  await advance(page, 20);
  return page;
}

/** Mounts the part afresh on the same page with new answers, forgetting earlier calls and console lines. */
async function remount(page, name, props, answers) {
  await page.evaluate(([n, p, a]) => {
    window.__stub.answers = a;
    window.__fx.mount(n, p);
  }, [name, props, answers]);
  await advance(page, 20);
  await page.evaluate(() => window.__stub.calls.splice(0));
  page.consoleLines.length = 0;
}

const cmds = (page) => page.evaluate(() => window.__stub.calls.map((c) => c.cmd));
const clearCalls = (page) => page.evaluate(() => window.__stub.calls.splice(0));
const count = async (page, cmd) => (await cmds(page)).filter((c) => c === cmd).length;

/**
 * Stands in for the shell's own drag-region script, which listens on the
 * document: a press on an element with the drag-region attribute asks the
 * shell to start a drag, a double press to toggle maximize.
 */
const installShellRegionScript = (page) =>
  page.evaluate(() => {
    document.addEventListener('mousedown', (event) => {
      if (event.button !== 0 || !(event.target instanceof Element)) return;
      const region = event.target.closest('[data-quillet-drag-region]');
      if (!region || event.target.closest('button, a, input, select, textarea')) return;
      const command = event.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging';
      window.__QUILLET_INTERNALS__.invoke(`plugin:window|${command}`, { label: 'main' }).catch(() => {});
    });
  });

describe('title bar', () => {
  test('window buttons: the shell first, then the program command, failures written to the console', async () => {
    const rows = [
      // [button, answers over PROGRAM, commands invoked, console line]
      ['minimize', {}, ['plugin:window|minimize', 'app_minimize'], null],
      ['minimize', { 'plugin:window|minimize': { ok: null } }, ['plugin:window|minimize'], null],
      ['minimize', { app_minimize: { err: 'no window' } }, ['plugin:window|minimize', 'app_minimize'], 'Minimize error: no window'],
      ['close', {}, ['plugin:window|close', 'app_close'], null],
      ['close', { app_close: { err: 'gone' } }, ['plugin:window|close', 'app_close'], 'Close error: gone'],
      ['maximize', {}, ['plugin:window|toggle_maximize', 'app_toggle_maximize', 'app_is_maximized'], null],
      ['maximize', { 'plugin:window|toggle_maximize': { ok: null } }, ['plugin:window|toggle_maximize', 'plugin:window|is_maximized'], null],
      [
        'maximize',
        { 'plugin:window|toggle_maximize': { ok: null }, 'plugin:window|is_maximized': { err: 'refused' } },
        ['plugin:window|toggle_maximize', 'plugin:window|is_maximized', 'app_toggle_maximize', 'app_is_maximized'],
        null,
      ],
      ['maximize', { app_toggle_maximize: { err: 'stuck' } }, ['plugin:window|toggle_maximize', 'app_toggle_maximize'], 'Toggle maximize error: stuck'],
    ];
    const page = await mounted('titlebar');
    for (const [button, over, want, line] of rows) {
      await remount(page, 'titlebar', {}, { ...PROGRAM, ...over });
      await page.locator(`.title-bar-${button}`).click();
      await advance(page, 20);
      const label = `${button} ${JSON.stringify(over)}`;
      assert.deepEqual(await cmds(page), want, label);
      const errors = page.consoleLines.filter((l) => /error:/.test(l));
      assert.deepEqual(errors, line ? [line] : [], label);
    }
    await page.closeAll();
  });

  test('the middle button follows the maximized state: read at once, again after every resize, kept when unreadable', async () => {
    const page = await mounted('titlebar', {}, { ...PROGRAM, 'plugin:window|is_maximized': { err: 'refused' }, app_is_maximized: { ok: true } });
    const middle = page.locator('.title-bar-maximize');
    assert.equal(await middle.getAttribute('title'), 'Restore');
    assert.equal(await middle.locator('rect').count(), 1, 'restore glyph: two squares, one drawn as a path');

    await page.evaluate(() => {
      window.__stub.answers.app_is_maximized = { ok: false };
      window.__stub.fire('window:resized', { width: 900, height: 600 });
    });
    await advance(page, 20);
    assert.equal(await middle.getAttribute('title'), 'Maximize');

    // Both reads failing leave the glyph alone.
    await page.evaluate(() => {
      window.__stub.answers.app_is_maximized = { err: 'gone' };
      window.__stub.answers['plugin:window|is_maximized'] = { ok: true };
      window.__stub.fire('window:resized', {});
    });
    await advance(page, 20);
    assert.equal(await middle.getAttribute('title'), 'Restore', 'the granted shell query answers first');
    await page.evaluate(() => {
      window.__stub.answers['plugin:window|is_maximized'] = { err: 'refused' };
      window.__stub.fire('window:resized', {});
    });
    await advance(page, 20);
    assert.equal(await middle.getAttribute('title'), 'Restore');

    // A toggle shows what the window reports afterwards.
    await page.evaluate(() => (window.__stub.answers.app_is_maximized = { ok: false }));
    await middle.click();
    await advance(page, 20);
    assert.equal(await middle.getAttribute('title'), 'Maximize');

    // The subscription ends with the title bar.
    assert.equal(await page.evaluate(() => window.__stub.listenerCount('window:resized')), 1);
    await page.evaluate(() => window.__fx.unmount());
    await advance(page, 20);
    assert.equal(await page.evaluate(() => window.__stub.listenerCount('window:resized')), 0);
    await page.closeAll();
  });

  test('one double press toggles once: on the bar by the page alone, on the Maximize button once per click', async () => {
    const page = await mounted('titlebar');
    await installShellRegionScript(page);
    for (const part of ['.title-bar-page', '.title-bar-spacer', '.title-bar']) {
      await clearCalls(page);
      await page.locator(part).dblclick({ position: part === '.title-bar' ? { x: 400, y: 25 } : undefined });
      await advance(page, 20);
      const c = await cmds(page);
      const toggles = c.filter((x) => x === 'app_toggle_maximize' || x === 'plugin:window|internal_toggle_maximize');
      assert.deepEqual(toggles, ['app_toggle_maximize'], `${part}: ${c.join(', ')}`);
      assert.equal(c.filter((x) => x === 'app_start_dragging').length, 2, `${part}: each press starts a drag`);
    }

    await clearCalls(page);
    await page.locator('.title-bar-maximize').dblclick();
    await advance(page, 20);
    assert.equal(await count(page, 'app_toggle_maximize'), 2);
    assert.equal(await count(page, 'app_start_dragging'), 0);
    assert.equal(await count(page, 'plugin:window|start_dragging'), 0);

    for (const button of ['minimize', 'close']) {
      await clearCalls(page);
      await page.locator(`.title-bar-${button}`).dblclick();
      await advance(page, 20);
      assert.equal(await count(page, 'app_toggle_maximize'), 0, button);
      assert.equal(await count(page, 'app_start_dragging'), 0, button);
    }
    await page.closeAll();
  });

  test('a press of the main button drags at once; other buttons do nothing', async () => {
    const page = await mounted('titlebar', {}, { ...PROGRAM, app_start_dragging: { err: 'no pointer' } });
    for (const [button, drags] of [
      ['right', 0],
      ['middle', 0],
      ['left', 1],
    ]) {
      await clearCalls(page);
      await page.locator('.title-bar-product').click({ button });
      await advance(page, 20);
      assert.deepEqual(await cmds(page), drags ? ['plugin:window|start_dragging', 'app_start_dragging'] : [], button);
    }
    // A failed drag is not reported.
    assert.deepEqual(page.consoleLines.filter((l) => /error/i.test(l)), []);
    await page.closeAll();
  });

  test('minimize during a transfer opens the floating window when the user allows it', async () => {
    const rows = [
      // [isTransferring, canShowFloatingWindow, show answer, commands, console line]
      [true, true, { ok: null }, ['show_floating_window'], null],
      [true, undefined, { ok: null }, ['show_floating_window'], null],
      [true, false, { ok: null }, ['plugin:window|minimize', 'app_minimize'], null],
      [false, true, { ok: null }, ['plugin:window|minimize', 'app_minimize'], null],
      [true, true, { err: 'not available yet' }, ['show_floating_window', 'plugin:window|minimize', 'app_minimize'], 'Failed to show floating window: not available yet'],
    ];
    const page = await mounted('titlebar');
    for (const [isTransferring, canShowFloatingWindow, answer, want, line] of rows) {
      const props = { isTransferring };
      if (canShowFloatingWindow !== undefined) props.canShowFloatingWindow = canShowFloatingWindow;
      await remount(page, 'titlebar', props, { ...PROGRAM, show_floating_window: answer });
      await page.locator('.title-bar-minimize').click();
      await advance(page, 20);
      const label = JSON.stringify([props, answer]);
      assert.deepEqual(await cmds(page), want, label);
      assert.deepEqual(page.consoleLines.filter((l) => /Failed|error/.test(l)), line ? [line] : [], label);
    }
    await page.closeAll();
  });

  test('the location reads Quillet / the page', async () => {
    const page = await mounted('titlebar');
    const rows = [
      [undefined, 'Home'],
      ['history', 'History'],
      ['about', 'About'],
      ['sender', 'Send Files'],
      ['receiver', 'Receive Files'],
      ['lobby', 'Lobby'],
      ['', 'Home'],
    ];
    for (const [currentTab, want] of rows) {
      await page.evaluate((tab) => window.__fx.mount('titlebar', tab === undefined ? {} : { currentTab: tab }), currentTab);
      await advance(page, 20);
      const text = await page.locator('.title-bar-location').innerText();
      assert.deepEqual(text.split(/\s+/), ['Quillet', '/', ...want.split(' ')], String(currentTab));
    }
    assert.deepEqual(
      await page.evaluate(() => [...document.querySelectorAll('.title-bar-button')].map((b) => b.title)),
      ['Minimize', 'Maximize', 'Close'],
    );
    await page.closeAll();
  });
});

describe('sidebar', () => {
  test('six tabs in order; a click hands the tab over and marks it', async () => {
    const page = await mounted('sidebar', { currentTab: 'history' });
    const tabs = () =>
      page.evaluate(() =>
        [...document.querySelectorAll('.nav-item')].map((b) => [b.dataset.tab, b.innerText.trim(), b.dataset.active, !!b.querySelector('svg')]),
      );
    assert.deepEqual(await tabs(), [
      ['home', 'Home', 'false', true],
      ['history', 'History', 'true', true],
      ['settings', 'Settings', 'false', true],
      ['profile', 'Profile', 'false', true],
      ['guide', 'Guide', 'false', true],
      ['about', 'About', 'false', true],
    ]);
    await page.locator('.nav-item[data-tab="guide"]').click();
    await advance(page, 20);
    assert.deepEqual(await page.evaluate(() => window.__fx.log), [{ setTab: 'guide' }]);
    assert.deepEqual((await tabs()).filter((t) => t[2] === 'true').map((t) => t[0]), ['guide']);
    // A tab button is no drag handle.
    assert.equal(await count(page, 'app_start_dragging'), 0);
    await page.closeAll();
  });

  test('the handle at the top drags on a main-button press only', async () => {
    const page = await mounted('sidebar');
    await installShellRegionScript(page);
    await page.locator('.sidebar-logo').click({ button: 'right' });
    await page.locator('.sidebar-tagline').click({ button: 'middle' });
    await advance(page, 20);
    assert.deepEqual(await cmds(page), []);
    await page.locator('.sidebar-title').click();
    await advance(page, 20);
    assert.deepEqual(await cmds(page), ['plugin:window|start_dragging', 'app_start_dragging']);
    await page.closeAll();
  });

  test('the Download tile hands the download page to reveal_file and shows nothing when it is refused', async () => {
    const page = await mounted('sidebar');
    const tile = page.locator('.sidebar-download');
    assert.equal(await tile.innerText(), 'Download');
    assert.equal(await tile.getAttribute('title'), 'Download Quillet Application');
    const before = await page.evaluate(() => document.body.innerHTML);
    await tile.click();
    await advance(page, 20);
    const calls = await page.evaluate(() => window.__stub.calls);
    assert.equal(calls.length, 1);
    assert.equal(calls[0].cmd, 'reveal_file');
    assert.match(calls[0].args.path, /^https:\/\/[^/]+\/.+/);
    assert.ok(page.consoleLines.includes('Failed to open website: FILE_NOT_FOUND'), page.consoleLines.join('\n'));
    assert.equal(await page.evaluate(() => document.body.innerHTML), before);
    await page.closeAll();
  });
});

describe('frame in the main page', () => {
  test('the sidebar switches the screens and the title bar names them', async () => {
    const page = await openPage(suite.browser, {
      answers: { ...PROGRAM, get_history_sessions: { ok: [] }, get_nearby_devices: { ok: [] }, appVersion: { ok: '1.1.0' } },
    });
    await page.goto(suite.url + '/index.html');
    await advance(page, 2300);
    const rows = [
      ['history', '.history-screen', 'History'],
      ['settings', '.language-picker', 'Settings'],
      ['profile', '.profile-screen', 'Profile'],
      ['guide', '.guide-screen', 'Guide'],
      ['about', '.about-screen', 'About'],
      ['home', '.home-view', 'Home'],
    ];
    for (const [tab, screen, label] of rows) {
      await page.locator(`.nav-item[data-tab="${tab}"]`).click();
      await advance(page, 20);
      assert.equal(await page.locator(screen).count(), 1, tab);
      assert.equal(await page.locator('.title-bar-page').innerText(), label, tab);
      assert.equal(await page.locator('.nav-item[data-active="true"]').getAttribute('data-tab'), tab);
    }
    // The title bar sits above the content, beside the sidebar.
    const boxes = await page.evaluate(() =>
      ['.app-sidebar', '.title-bar', '.app-content'].map((s) => {
        const r = document.querySelector(s).getBoundingClientRect();
        return [Math.round(r.x), Math.round(r.y), Math.round(r.width), Math.round(r.height)];
      }),
    );
    assert.deepEqual(boxes, [
      [0, 0, 260, 760],
      [260, 0, 840, 50],
      [260, 50, 840, 710],
    ]);
    assert.deepEqual(page.errors, []);
    await page.closeAll();
  });

  test('below 900 px the sidebar is a row over the title bar and no screen runs past the window', async () => {
    const transfers = Array.from({ length: 3 }, (_, i) => ({
      id: `t${i}`,
      target_device: 'A peer with a rather long name that does not fit anywhere',
      direction: 'Sent',
      timestamp: 'Dec 11, 01:44 PM',
      total_files: 2,
      status: 'Cancelled',
      device_ip: '10.0.0.5',
      device_mac: null,
      device_name: null,
      total_size: 10,
      first_filename: 'a.txt',
    }));
    const page = await openPage(suite.browser, {
      viewport: { width: 880, height: 720 },
      answers: {
        ...PROGRAM,
        get_history_sessions: { ok: transfers },
        get_session_files: { ok: [{ id: 'f', transfer_id: 't0', filename: `${'x'.repeat(120)}.bin`, size: 5, status: 'Success', path: '/p', duration: '3s' }] },
        get_nearby_devices: { ok: [] },
        get_device_name: { ok: 'a-computer-name-that-goes-on-and-on-and-on-and-on' },
        get_local_ip: { ok: '10.0.0.2' },
      },
    });
    await page.goto(suite.url + '/index.html');
    await advance(page, 2300);
    const outside = (screen) =>
      page.evaluate(
        (sel) =>
          [...document.querySelectorAll(`${sel} *`)]
            .filter((e) => e.getBoundingClientRect().right > document.documentElement.clientWidth + 1 && getComputedStyle(e).position !== 'fixed')
            .map((e) => String(e.className.baseVal ?? e.className)),
        screen,
      );
    for (const [tab, screen] of [
      ['history', '.history-screen'],
      ['profile', '.profile-screen'],
      ['guide', '.guide-screen'],
      ['about', '.about-screen'],
    ]) {
      await page.locator(`.nav-item[data-tab="${tab}"]`).click();
      await advance(page, 50);
      if (tab === 'history') {
        await page.locator('.history-card-head').first().click();
        await advance(page, 50);
      }
      assert.deepEqual(await outside(screen), [], tab);
    }
    const layout = await page.evaluate(() => {
      const s = document.querySelector('.app-sidebar').getBoundingClientRect();
      const t = document.querySelector('.title-bar').getBoundingClientRect();
      return [Math.round(s.width), Math.round(t.top - s.bottom), Math.round(t.width)];
    });
    assert.deepEqual(layout, [880, 0, 880]);
    await page.closeAll();
  });
});
