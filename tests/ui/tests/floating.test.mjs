// The floating progress window's page: the bubble on a see-through page, what
// it shows of a progress, the events it follows, the drag and the click that
// brings the main window back, and the water.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { advance, importUiModule, launchBrowser, openPage, startServer } from '../lib/harness.mjs';

let browser, server, progress, drag;
before(async () => {
  [progress, drag] = await Promise.all([importUiModule('screens/floating/progress.ts'), importUiModule('screens/floating/drag.ts')]);
  server = await startServer();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

const HELD = { filename: 'a.bin', pct: 40, direction: 'sending', transferred_bytes: 4, total_bytes: 10 };

/** The floating page with the program answering the held progress as given. */
async function floating(answers = {}, options = {}) {
  const page = await openPage(browser, {
    windowLabel: 'floating',
    ...options,
    answers: { get_current_transfer_progress: { ok: null }, restore_main_from_floating: { ok: null }, move_window_by: { ok: null }, ...answers },
  });
  page.consoleLines = [];
  page.on('console', (m) => page.consoleLines.push(m.text()));
  await page.goto(server.url + '/index.html?window=floating');
  await advance(page, 50);
  return page;
}

const shown = (page) =>
  page.evaluate(() => {
    const w = document.querySelector('.floating-widget');
    const ring = w.querySelector('.floating-ring-progress');
    const badge = w.querySelector('.floating-badge');
    return {
      pct: w.querySelector('.floating-pct').innerText.replace(/\s/g, ''),
      filename: w.querySelector('.floating-filename').textContent,
      filenameTitle: w.querySelector('.floating-filename').title,
      badge: badge.innerText,
      badgeColour: getComputedStyle(badge).backgroundColor,
      ring: ring ? Number(ring.getAttribute('stroke-dashoffset')) : null,
    };
  });
const cmds = (page) => page.evaluate(() => window.__stub.calls.map((c) => c.cmd));
const callsOf = (page, cmd) => page.evaluate((c) => window.__stub.callsOf(c).map((x) => x.args), cmd);
const fire = (page, event, payload) => page.evaluate(([e, p]) => window.__stub.fire(e, p), [event, payload]);

const ORANGE = 'rgb(255, 165, 0)';
const CYAN = 'rgb(0, 255, 255)';
const LIME = 'rgb(0, 255, 0)';

describe('progress records', () => {
  test('each record changes only what it carries, clamped', () => {
    const steps = [
      [{ pct: 40, filename: 'a.bin', direction: 'sending' }, { pct: 40, filename: 'a.bin', direction: 'sending' }],
      [{ pct: 42.6 }, { pct: 42.6, filename: 'a.bin', direction: 'sending' }],
      [{ pct: 150, filename: '' }, { pct: 100, filename: 'a.bin', direction: 'sending' }],
      [{ pct: -5, direction: 'paused' }, { pct: 0, filename: 'a.bin', direction: 'sending' }],
      [{ pct: '70', filename: 7, direction: 'receiving' }, { pct: 0, filename: 'a.bin', direction: 'receiving' }],
      [{ pct: NaN, filename: 'b.bin' }, { pct: 0, filename: 'b.bin', direction: 'receiving' }],
      [null, { pct: 0, filename: 'b.bin', direction: 'receiving' }],
      [{ speed: '1 MB/s', eta: '3s' }, { pct: 0, filename: 'b.bin', direction: 'receiving' }],
    ];
    let state = progress.INITIAL_PROGRESS;
    assert.deepEqual(state, { pct: 0, filename: 'Loading...', direction: 'syncing' });
    for (const [record, want] of steps) {
      state = progress.applyProgress(state, record);
      assert.deepEqual(state, want, JSON.stringify(record));
    }
  });

  test('the ring grows clockwise while sending and empties clockwise while receiving', () => {
    const C = progress.RING_CIRCUMFERENCE;
    assert.equal(progress.RING_RADIUS, 66.5);
    const rows = [
      ['sending', 0, C],
      ['sending', 25, C * 0.75],
      ['sending', 100, 0],
      ['receiving', 0, 0],
      ['receiving', 1, -0.01 * C],
      ['receiving', 100, -C],
      ['syncing', 50, C / 2],
    ];
    for (const [direction, pct, want] of rows) {
      assert.ok(Math.abs(progress.ringDashOffset({ pct, direction, filename: '' }) - want) < 1e-9, `${direction} ${pct}`);
    }
  });
});

describe('drag rule', () => {
  // Each row: the moves after a press at (100, 100), and the window steps they give.
  const rows = [
    ['within 4 px is a click', [[102, 102], [100, 104], [97, 98]], [], false],
    ['the first move past 4 px carries the whole way from the press', [[103, 100], [110, 104]], [[10, 4]], true],
    ['then each move its own step; a repeat sends nothing', [[110, 104], [110, 104], [108, 101], [120, 90]], [[10, 4], [-2, -3], [12, -11]], true],
    ['back near the press point sends nothing and keeps the last point', [[120, 100], [102, 101], [130, 100]], [[20, 0], [10, 0]], true],
    ['fractions are rounded to whole pixels before the steps', [[100.4, 100], [110.6, 99.5], [111.2, 99.6], [109.5, 99.5]], [[11, 0], [-1, 0]], true],
  ];
  for (const [name, moves, want, moved] of rows) {
    test(name, () => {
      let rec = drag.pressAt(100, 100);
      const steps = [];
      for (const [x, y] of moves) {
        const out = drag.moveTo(rec, x, y);
        rec = out.rec;
        if (out.step) steps.push(out.step);
      }
      assert.deepEqual(steps, want);
      assert.equal(rec.hasMoved, moved);
    });
  }
});

describe('floating page', () => {
  test('only the bubble paints: the document, its body and the root are transparent', async () => {
    const page = await floating({}, { storage: { 'quillet-theme': 'light' } });
    const state = await page.evaluate(() => ({
      splash: !!document.getElementById('initial-splash') || !!document.querySelector('.splash-screen'),
      theme: document.documentElement.getAttribute('data-theme'),
      html: getComputedStyle(document.documentElement).backgroundColor,
      body: [getComputedStyle(document.body).backgroundColor, getComputedStyle(document.body).backgroundImage],
      root: getComputedStyle(document.getElementById('root')).backgroundColor,
      bubble: (() => {
        const r = document.querySelector('.floating-widget').getBoundingClientRect();
        return [r.x, r.y, r.width, r.height];
      })(),
    }));
    assert.deepEqual(state, {
      splash: false,
      theme: null,
      html: 'rgba(0, 0, 0, 0)',
      body: ['rgba(0, 0, 0, 0)', 'none'],
      root: 'rgba(0, 0, 0, 0)',
      bubble: [5, 5, 140, 140],
    });
    // What the window shows: the corners outside the circle are see-through,
    // the bubble's middle is not.
    await page.setViewportSize({ width: 150, height: 150 });
    const shot = (await page.screenshot({ omitBackground: true })).toString('base64');
    const alpha = await page.evaluate(async (b64) => {
      const img = new Image();
      img.src = `data:image/png;base64,${b64}`;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.width;
      c.height = img.height;
      const ctx = c.getContext('2d');
      ctx.drawImage(img, 0, 0);
      const at = (x, y) => ctx.getImageData(x, y, 1, 1).data[3];
      return { corners: [at(1, 1), at(148, 1), at(1, 148), at(148, 148)], middle: at(75, 75) };
    }, shot);
    assert.deepEqual(alpha, { corners: [0, 0, 0, 0], middle: 255 });
    await page.closeAll();
  });

  test('before any progress: 0 %, "Loading...", an orange Syncing... badge and no progress ring', async () => {
    const page = await floating();
    assert.deepEqual(await shown(page), {
      pct: '0%',
      filename: 'Loading...',
      filenameTitle: 'Loading...',
      badge: 'Syncing...',
      badgeColour: ORANGE,
      ring: null,
    });
    assert.equal(await page.locator('.floating-widget').getAttribute('title'), 'Click to restore Quillet, drag to move');
    await page.closeAll();
  });

  test('shows the held progress, then follows the progress events', async () => {
    const page = await floating({ get_current_transfer_progress: { ok: HELD } });
    const C = progress.RING_CIRCUMFERENCE;
    const near = (a, b) => Math.abs(a - b) < 1e-6;
    let s = await shown(page);
    assert.equal(s.pct, '40%');
    assert.equal(s.badge, 'Sending...');
    assert.equal(s.badgeColour, ORANGE);
    assert.ok(near(s.ring, C * 0.6));

    const steps = [
      // The event sent when the window opens carries no speed or time left.
      [{ filename: 'b.bin', pct: 42.6, direction: 'sending' }, { pct: '43%', filename: 'b.bin', badge: 'Sending...', badgeColour: ORANGE, ring: C * (1 - 0.426) }],
      [{ filename: '', pct: 10, direction: 'paused' }, { pct: '10%', filename: 'b.bin', badge: 'Sending...', badgeColour: ORANGE, ring: C * 0.9 }],
      [{ filename: 'c.iso', pct: 0, direction: 'receiving' }, { pct: '0%', filename: 'c.iso', badge: 'Receiving...', badgeColour: CYAN, ring: null }],
      [{ pct: 1 }, { pct: '1%', filename: 'c.iso', badge: 'Receiving...', badgeColour: CYAN, ring: -0.01 * C }],
      [{ pct: 150 }, { pct: '100%', filename: 'c.iso', badge: 'Done', badgeColour: LIME, ring: -C }],
      [{ pct: -5 }, { pct: '0%', filename: 'c.iso', badge: 'Receiving...', badgeColour: CYAN, ring: null }],
    ];
    for (const [payload, want] of steps) {
      await fire(page, 'transfer_progress', payload);
      await advance(page, 20);
      s = await shown(page);
      const { ring, ...rest } = want;
      assert.deepEqual({ ...s, ring: undefined, filenameTitle: undefined }, { ...rest, ring: undefined, filenameTitle: undefined }, JSON.stringify(payload));
      assert.equal(s.filenameTitle, want.filename);
      assert.ok(ring === null ? s.ring === null : near(s.ring, ring), `ring for ${JSON.stringify(payload)}: ${s.ring}`);
    }
    await page.closeAll();
  });

  test('a file name with markup is shown as text', async () => {
    const page = await floating();
    const name = '<img src=x onerror="window.__pwned=1">.txt';
    await fire(page, 'transfer_progress', { filename: name, pct: 5, direction: 'sending' });
    await advance(page, 20);
    assert.equal((await shown(page)).filename, name);
    assert.equal(await page.evaluate(() => document.querySelectorAll('.floating-widget img').length + (window.__pwned ? 1 : 0)), 0);
    await page.closeAll();
  });

  test('listens to the transfer events only once the first read has finished, failed or not', async () => {
    const events = ['transfer_progress', 'transfer_complete', 'transfer_cancelled', 'main_transfer_ended'];
    const counts = (page) => page.evaluate((names) => names.map((n) => window.__stub.listenerCount(n)), events);

    // Once it listens, the bubble tells the main page so (an end there before that would be missed).
    const ready = (page) => page.evaluate(() => window.__stub.emitted.filter((e) => e.event === 'floating_window_ready').length);

    const waiting = await floating({ get_current_transfer_progress: { hang: true } });
    assert.deepEqual(await counts(waiting), [0, 0, 0, 0]);
    assert.equal(await ready(waiting), 0);
    await waiting.closeAll();

    const failing = await floating({ get_current_transfer_progress: { err: 'no progress lock' } });
    assert.deepEqual(await counts(failing), [1, 1, 1, 1]);
    assert.equal(await ready(failing), 1);
    assert.ok(failing.consoleLines.includes('Failed to load initial progress in floating window: no progress lock'), failing.consoleLines.join('\n'));
    assert.equal((await shown(failing)).filename, 'Loading...');
    await failing.closeAll();
  });

  describe('the end of a transfer brings the main window back, once', () => {
    // Each row: the events in the order they reach the bubble, with the page time
    // after each, and when (page milliseconds after the first) the main window is
    // asked back. "main_transfer_ended" is the main page's word that the
    // transfer it follows is over, however it ended.
    const ENDED = ['main_transfer_ended', {}];
    const rows = [
      ['completion: "Done", then back 1200 ms later; the main page\'s word changes nothing', [['transfer_complete', {}], ENDED], [1200]],
      ['cancel: back at once, and the main page\'s word does not ask again', [['transfer_cancelled', {}], ENDED], [0]],
      ['a refusal or a lost connection the main page follows: back at once on its word', [ENDED], [0]],
      ['a lost connection alone (maybe one the main page does not follow): the bubble stays', [['connection_lost', { ip: '10.0.0.2' }]], []],
      ['a refusal alone, before the main page says anything: the bubble stays', [['transfer_rejected', {}]], []],
    ];
    for (const [name, events, want] of rows) {
      test(name, async () => {
        const page = await floating({ get_current_transfer_progress: { ok: HELD } });
        const started = await page.evaluate(() => Date.now());
        const asked = [];
        const watch = async () => {
          const now = await page.evaluate(() => Date.now());
          const n = (await callsOf(page, 'restore_main_from_floating')).length;
          while (asked.length < n) asked.push(now - started);
        };
        for (const [event, payload] of events) {
          await fire(page, event, payload);
          await advance(page, 0);
          await watch();
        }
        if (events[0][0] === 'transfer_complete') {
          const s = await shown(page);
          assert.deepEqual([s.pct, s.badge], ['100%', 'Done']);
        }
        for (let t = 0; t < 3000; t += 100) {
          await advance(page, 100);
          await watch();
        }
        // Within the 100 ms steps of the page clock.
        assert.equal(asked.length, want.length, `asked back at ${asked}`);
        asked.forEach((at, i) => assert.ok(at >= want[i] && at <= want[i] + 100, `asked back at ${at}, want ${want[i]}`));
        await page.closeAll();
      });
    }
  });

  test('gaining focus or becoming visible reads the progress anew', async () => {
    const page = await floating({ get_current_transfer_progress: { ok: HELD } });
    await page.evaluate(() => {
      window.__stub.answers.get_current_transfer_progress = { ok: { filename: 'a.bin', pct: 88, direction: 'sending' } };
      window.dispatchEvent(new Event('focus'));
    });
    await advance(page, 10);
    assert.equal((await shown(page)).pct, '88%');
    await page.evaluate(() => {
      window.__stub.answers.get_current_transfer_progress = { ok: { filename: 'a.bin', pct: 91, direction: 'sending' } };
      document.dispatchEvent(new Event('visibilitychange'));
    });
    await advance(page, 10);
    assert.equal((await shown(page)).pct, '91%');
    // A read that answers nothing leaves the bubble as it is.
    await page.evaluate(() => {
      window.__stub.answers.get_current_transfer_progress = { ok: null };
      window.dispatchEvent(new Event('focus'));
    });
    await advance(page, 10);
    assert.equal((await shown(page)).pct, '91%');
    assert.equal((await cmds(page)).filter((c) => c === 'get_current_transfer_progress').length, 4);
    await page.closeAll();
  });

  describe('drag and click on the bubble', () => {
    /** Presses with a button at (100, 100), moves through the points, releases; answers the program calls. */
    const gesture = async (page, button, points) => {
      await page.evaluate(
        ([b, pts]) => {
          const el = document.querySelector('.floating-widget');
          el.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: b, screenX: 100, screenY: 100 }));
          for (const [x, y] of pts) window.dispatchEvent(new MouseEvent('mousemove', { screenX: x, screenY: y }));
        },
        [button, points],
      );
      await advance(page, 20);
      const during = await page.evaluate(() => document.querySelector('.floating-widget').dataset.dragging);
      await page.evaluate(() => window.dispatchEvent(new MouseEvent('mouseup', { button: 0 })));
      await advance(page, 20);
      return {
        moves: (await callsOf(page, 'move_window_by')).map((a) => [a.dx, a.dy]),
        restores: (await callsOf(page, 'restore_main_from_floating')).length,
        during,
        after: await page.evaluate(() => document.querySelector('.floating-widget').dataset.dragging),
      };
    };

    const rows = [
      ['a primary press that stays within 4 px restores the main window', 0, [[102, 103]], { moves: [], restores: 1, during: 'false' }],
      ['a drag moves the window in whole steps and does not restore', 0, [[103, 100], [110, 104], [110, 104], [108, 101]], { moves: [[10, 4], [-2, -3]], restores: 0, during: 'true' }],
      ['a secondary press does nothing', 2, [[150, 150]], { moves: [], restores: 0, during: 'false' }],
    ];
    for (const [name, button, points, want] of rows) {
      test(name, async () => {
        const page = await floating();
        assert.deepEqual(await gesture(page, button, points), { ...want, after: 'false' });
        // The press is forgotten: later movements move nothing.
        await page.evaluate(() => window.dispatchEvent(new MouseEvent('mousemove', { screenX: 400, screenY: 400 })));
        await advance(page, 20);
        assert.equal((await callsOf(page, 'move_window_by')).length, want.moves.length);
        await page.closeAll();
      });
    }

    test('failing window commands are ignored', async () => {
      const page = await floating({ move_window_by: { err: 'gone' }, restore_main_from_floating: { err: 'gone' } });
      const got = await gesture(page, 0, [[120, 100]]);
      assert.deepEqual(got.moves, [[20, 0]]);
      await gesture(page, 0, []);
      assert.deepEqual(page.errors, []);
      await page.closeAll();
    });
  });

  describe('water', () => {
    /** The canvas's pixel colour at a point of the bubble (CSS pixels), after the given page time. */
    const waterAt = async (page, ms, x, y) => {
      await advance(page, ms);
      return page.evaluate(
        ([px, py]) => {
          const c = document.querySelector('.floating-water');
          const r = c.width / 140;
          return [...c.getContext('2d').getImageData(Math.floor(px * r), Math.floor(py * r), 1, 1).data];
        },
        [x, y],
      );
    };
    const isWater = ([r, g, b, a]) => a === 255 && b > 150 && r < 40;
    const isEmpty = (px) => px[3] === 0;

    test('sending fills from the bottom as the percentage rises; receiving starts full and drains', async () => {
      const page = await floating({ get_current_transfer_progress: { ok: { filename: 'a', pct: 0, direction: 'sending' } } });
      assert.ok(isEmpty(await waterAt(page, 3000, 70, 30)), 'sending at 0 %: no water high up');
      await fire(page, 'transfer_progress', { pct: 90 });
      assert.ok(isWater(await waterAt(page, 3000, 70, 30)), 'sending at 90 %: water high up');
      await page.closeAll();

      const recv = await floating({ get_current_transfer_progress: { ok: { filename: 'a', pct: 0, direction: 'receiving' } } });
      assert.ok(isWater(await waterAt(recv, 3000, 70, 30)), 'receiving at 0 %: full');
      await fire(recv, 'transfer_progress', { pct: 90 });
      assert.ok(isEmpty(await waterAt(recv, 3000, 70, 60)), 'receiving at 90 %: drained');
      await recv.closeAll();
    });

    test('the line eases toward its target instead of jumping, and the canvas is sized in device pixels', async () => {
      const page = await floating({ get_current_transfer_progress: { ok: { filename: 'a', pct: 0, direction: 'sending' } } }, { deviceScaleFactor: 2 });
      assert.deepEqual(await page.evaluate(() => [document.querySelector('.floating-water').width, document.querySelector('.floating-water').height]), [280, 280]);
      await advance(page, 1000);
      await fire(page, 'transfer_progress', { pct: 100 });
      assert.ok(isEmpty(await waterAt(page, 34, 70, 20)), 'two frames after the change the water is still low');
      assert.ok(isWater(await waterAt(page, 3000, 70, 20)), 'later it has risen');
      await page.closeAll();
    });
  });
});
