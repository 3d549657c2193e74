// The shared components on their own page: in-app notifications with their
// sounds and timers, the two dialogs, the divider button, the splash component
// and desktop notifications through the shell.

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

const fx = (page, fn, arg) => page.evaluate(({ fn, arg }) => window.__fx[fn](arg), { fn, arg });
const toasts = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('.notification-container .notification-toast')].map((el) => ({
      title: el.querySelector('.notification-title')?.textContent,
      message: el.querySelector('.notification-message')?.textContent ?? null,
      buttons: [...el.querySelectorAll('.notification-actions button')].map((b) => b.textContent),
    })),
  );
const files = (page) => page.evaluate(() => window.__stub.sounds.filter((s) => s.kind === 'file').map((s) => [s.url, s.volume]));
const tones = (page) => page.evaluate(() => window.__stub.sounds.filter((s) => s.kind === 'tone'));
const log = (page) => page.evaluate(() => [...window.__fx.log]);
const RECEIVED = ['/notif_received.wav', 0.6];
const CLOSED = ['/notif_closed.wav', 0.45];

describe('in-app notifications', () => {
  test('an ordinary notification stays 5000 ms, with the received sound on arrival and the closed sound on leaving', async () => {
    const page = await fixture();
    await fx(page, 'notify', { type: 'success', title: 'Connected', message: 'Connected!' });
    await advance(page, 10);
    assert.deepEqual(await toasts(page), [{ title: 'Connected', message: 'Connected!', buttons: [] }]);
    assert.deepEqual(await files(page), [RECEIVED]);
    await advance(page, 4980);
    assert.equal((await toasts(page)).length, 1, 'still shown just before 5000 ms');
    await advance(page, 20);
    assert.deepEqual(await toasts(page), []);
    assert.deepEqual(await files(page), [RECEIVED, CLOSED]);
    await page.closeAll();
  });

  test('a given duration is kept, and autoDismiss false keeps the card', async () => {
    const page = await fixture();
    await fx(page, 'notify', { type: 'info', title: 'short', duration: 1000 });
    await fx(page, 'notify', { type: 'warning', title: 'sticky', autoDismiss: false });
    await advance(page, 1005);
    assert.deepEqual((await toasts(page)).map((t) => t.title), ['sticky']);
    await advance(page, 60000);
    assert.deepEqual((await toasts(page)).map((t) => t.title), ['sticky']);
    await page.closeAll();
  });

  test('cards stack oldest first; several raised at once all appear, each with its sound', async () => {
    const page = await fixture();
    await page.evaluate(() => {
      window.__fx.notify({ type: 'request', title: 'first', onAccept: true });
      window.__fx.notify({ type: 'error', title: 'second' });
      window.__fx.notify({ type: 'info', title: 'third' });
    });
    await advance(page, 10);
    assert.deepEqual((await toasts(page)).map((t) => t.title), ['first', 'second', 'third']);
    assert.deepEqual(await files(page), [RECEIVED, RECEIVED, RECEIVED]);
    await page.closeAll();
  });

  test('request cards: which buttons show', async () => {
    const page = await fixture();
    const cases = [
      [{ onAccept: true, onReject: true }, ['Reject', 'Accept']],
      [{ onAccept: true, onReject: true, onBusy: true }, ['Reject', 'Busy', 'Accept']],
      [{ onReject: true, onBusy: true, hideAccept: true }, ['Reject', 'Busy']],
      [{}, ['Reject', 'Accept']],
    ];
    for (const [i, [flags]] of cases.entries()) await fx(page, 'notify', { type: 'request', title: `r${i}`, ...flags });
    await advance(page, 10);
    assert.deepEqual(
      (await toasts(page)).map((t) => t.buttons),
      cases.map(([, buttons]) => buttons),
    );
    // Non-request cards carry no buttons row.
    await fx(page, 'notify', { type: 'info', title: 'plain', onAccept: true });
    await advance(page, 10);
    assert.deepEqual((await toasts(page)).at(-1).buttons, []);
    await page.closeAll();
  });

  test('a request stays until answered; each button runs its action once and then closes the card', async () => {
    const page = await fixture();
    for (const title of ['one', 'two', 'three']) {
      await fx(page, 'notify', { type: 'request', title, onAccept: true, onBusy: true, onReject: true });
    }
    await advance(page, 120000);
    assert.equal((await toasts(page)).length, 3, 'requests do not vanish by themselves');
    for (const [title, button] of [
      ['two', 'accept'],
      ['one', 'busy'],
      ['three', 'reject'],
    ]) {
      const card = page.locator('.notification-toast').filter({ has: page.locator('.notification-title', { hasText: title }) });
      await card.locator(`.notification-${button}`).click();
      await advance(page, 10);
    }
    assert.deepEqual(await log(page), ['accept:two', 'busy:one', 'reject:three']);
    assert.deepEqual(await toasts(page), []);
    assert.deepEqual(await files(page), [RECEIVED, RECEIVED, RECEIVED, CLOSED, CLOSED, CLOSED]);
    await page.closeAll();
  });

  test('a timed request vanishes at its duration without running any action', async () => {
    const page = await fixture();
    await fx(page, 'notify', { type: 'request', title: 'timed', autoDismiss: true, duration: 30000, onAccept: true, onReject: true, onBusy: true });
    await advance(page, 29990);
    assert.equal((await toasts(page)).length, 1);
    await advance(page, 20);
    assert.deepEqual(await toasts(page), []);
    assert.deepEqual(await log(page), []);
    assert.deepEqual(await files(page), [RECEIVED, CLOSED]);
    await page.closeAll();
  });

  test('closing by the cross plays the closed sound once; the later timer does nothing', async () => {
    const page = await fixture();
    await fx(page, 'notify', { type: 'info', title: 'one' });
    await fx(page, 'notify', { type: 'info', title: 'two' });
    await advance(page, 10);
    await page.locator('.notification-toast', { hasText: 'one' }).locator('.notification-close').click();
    await advance(page, 10);
    assert.deepEqual((await toasts(page)).map((t) => t.title), ['two']);
    assert.deepEqual(await files(page), [RECEIVED, RECEIVED, CLOSED]);
    await advance(page, 5000);
    assert.deepEqual(await toasts(page), []);
    assert.deepEqual(await files(page), [RECEIVED, RECEIVED, CLOSED, CLOSED], 'one closed sound per card');
    await page.closeAll();
  });

  test('texts from peers are shown as text, never as markup', async () => {
    const page = await fixture();
    const evil = '<img src=x onerror="window.__pwned=1"><b>Laptop</b>';
    await fx(page, 'notify', { type: 'request', title: evil, message: `${evil} wants to connect.` });
    await advance(page, 10);
    const [t] = await toasts(page);
    assert.equal(t.title, evil);
    assert.equal(t.message, `${evil} wants to connect.`);
    assert.equal(await page.evaluate(() => document.querySelectorAll('.notification-toast img, .notification-toast b').length), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    await page.closeAll();
  });

  test('the column sits above the page at the top right and below the dialogs', async () => {
    const page = await fixture();
    await fx(page, 'notify', { type: 'info', title: 'x' });
    await advance(page, 10);
    const box = await page.evaluate(() => {
      const cs = getComputedStyle(document.querySelector('.notification-container'));
      return { position: cs.position, top: cs.top, right: cs.right, zIndex: cs.zIndex, maxWidth: cs.maxWidth, pointerEvents: cs.pointerEvents };
    });
    assert.deepEqual(box, { position: 'fixed', top: '66px', right: '24px', zIndex: '9999', maxWidth: '380px', pointerEvents: 'none' });
    await page.closeAll();
  });
});

describe('sounds', () => {
  test('the sound setting: only the exact text "false" silences files and tones', async () => {
    const cases = [
      [{ 'quillet-inapp-sound': 'false' }, 'ok', 0],
      [{ 'quillet-inapp-sound': 'false' }, 'refuse', 0],
      [{ 'quillet-inapp-sound': 'False' }, 'ok', 2],
      [{ 'quillet-inapp-sound': 'true' }, 'ok', 2],
      [{}, 'ok', 2],
    ];
    for (const [storage, audio, heard] of cases) {
      const page = await fixture({ storage, audio });
      await fx(page, 'notify', { type: 'info', title: 'x', duration: 100 });
      await advance(page, 200);
      const sounds = await page.evaluate(() => window.__stub.sounds.length);
      const expected = audio === 'refuse' && heard ? heard * 2 : heard;
      assert.equal(sounds, expected, `${JSON.stringify(storage)} ${audio}`);
      await page.closeAll();
    }
  });

  test('a refused file falls back to the received tone: 587.33 Hz then 880 Hz with their envelopes', async () => {
    const page = await fixture({ audio: 'refuse' });
    await fx(page, 'notify', { type: 'info', title: 'x', autoDismiss: false });
    await advance(page, 10);
    const [low, high] = await tones(page);
    // The fake context's clock reads 10 s.
    assert.deepEqual(low.ops, [
      ['freq', 'set', 587.33, 10],
      ['gain', 'set', 0, 10],
      ['gain', 'linear', 0.2, 10.02],
      ['gain', 'exp', 0.001, 10.25],
    ]);
    assert.deepEqual([low.type, low.start, low.stop, low.toDestination], ['sine', 10, 10.25, true]);
    assert.deepEqual(high.ops, [
      ['freq', 'set', 880, 10.08],
      ['gain', 'set', 0, 10.08],
      ['gain', 'linear', 0.25, 10.1],
      ['gain', 'exp', 0.001, 10.38],
    ]);
    assert.deepEqual([high.start, high.stop, high.toDestination], [10.08, 10.38, true]);
    await page.closeAll();
  });

  test('a player that cannot be created falls back to the closed tone: 523.25 Hz gliding to 392 Hz', async () => {
    const page = await fixture({ audio: 'throw' });
    await fx(page, 'notify', { type: 'info', title: 'x', duration: 100 });
    await advance(page, 200);
    const all = await tones(page);
    assert.equal(all.length, 3, 'two voices for the received tone, one for the closed tone');
    const closed = all[2];
    assert.deepEqual(closed.ops, [
      ['freq', 'set', 523.25, 10],
      ['freq', 'exp', 392, 10.15],
      ['gain', 'set', 0, 10],
      ['gain', 'linear', 0.15, 10.02],
      ['gain', 'exp', 0.001, 10.22],
    ]);
    assert.deepEqual([closed.start, closed.stop], [10, 10.22]);
    assert.equal(await page.evaluate(() => window.__stub.contexts), 1, 'one audio context for the page');
    await page.closeAll();
  });

  test('a suspended audio context is resumed; without one the tones are skipped silently', async () => {
    let page = await fixture({ audio: 'refuse', audioContextState: 'suspended' });
    await fx(page, 'notify', { type: 'info', title: 'x', autoDismiss: false });
    await advance(page, 10);
    assert.equal(await page.evaluate(() => window.__stub.resumed), 1);
    await page.closeAll();

    page = await fixture({ audio: 'none' });
    await page.evaluate(() => {
      window.Audio = function () {
        throw new Error('no audio');
      };
    });
    await fx(page, 'notify', { type: 'info', title: 'x', duration: 100 });
    await advance(page, 200);
    assert.deepEqual(await toasts(page), []);
    assert.deepEqual(page.errors, []);
    await page.closeAll();
  });
});

describe('dialogs', () => {
  test('the confirmation dialog: title, message line by line, default labels, and it never closes itself', async () => {
    const page = await fixture();
    await fx(page, 'confirm', { isOpen: false, title: 'T', message: 'M' });
    await advance(page, 10);
    assert.equal(await page.locator('.modal-overlay').count(), 0);

    await fx(page, 'confirm', { title: 'Delete <History>', message: 'first line\nsecond <b>line</b>\r\nthird' });
    await advance(page, 10);
    assert.equal(await page.locator('.confirm-dialog .dialog-title').textContent(), 'Delete <History>');
    assert.deepEqual(await page.locator('.confirm-dialog .message-line').allTextContents(), ['first line', 'second <b>line</b>', 'third']);
    assert.equal(await page.locator('.confirm-dialog .dialog-cancel').textContent(), 'Cancel');
    assert.equal(await page.locator('.confirm-dialog .dialog-confirm').textContent(), 'Confirm');
    assert.deepEqual(
      await page.evaluate(() => [...document.querySelectorAll('.confirm-dialog button')].map((b) => b.className)),
      ['btn-danger dialog-cancel', 'btn-primary dialog-confirm'],
    );

    // The overlay and the keyboard do nothing.
    await page.locator('.modal-overlay').click({ position: { x: 5, y: 5 } });
    await page.keyboard.press('Escape');
    await advance(page, 10);
    assert.deepEqual(await log(page), []);

    await page.locator('.dialog-confirm').click();
    await page.locator('.dialog-cancel').click();
    assert.deepEqual(await log(page), ['confirm', 'cancel']);
    assert.equal(await page.locator('.modal-overlay').count(), 1, 'still open until its owner closes it');
    await page.closeAll();
  });

  test('the confirmation dialog shows given labels', async () => {
    const page = await fixture();
    await fx(page, 'confirm', { title: 'T', message: 'M', confirmLabel: 'Disconnect', cancelLabel: 'Stay' });
    await advance(page, 10);
    assert.deepEqual(await page.locator('.confirm-dialog button').allTextContents(), ['Stay', 'Disconnect']);
    await page.closeAll();
  });

  test('the alert dialog: one OK button that calls onClose; long words wrap', async () => {
    const page = await fixture();
    const long = 'C:\\' + 'verylongfoldername'.repeat(20);
    await fx(page, 'alert', { title: 'Not Found', message: `The file has been moved or deleted.\n${long}` });
    await advance(page, 10);
    assert.deepEqual(await page.locator('.alert-dialog button').allTextContents(), ['OK']);
    assert.deepEqual(await page.locator('.alert-dialog .message-line').allTextContents(), ['The file has been moved or deleted.', long]);
    const fits = await page.evaluate(() => {
      const panel = document.querySelector('.alert-dialog .modal-content');
      return panel.scrollWidth <= panel.clientWidth && panel.getBoundingClientRect().width <= 440;
    });
    assert.ok(fits, 'the panel is at most 440 px wide and nothing overflows it');
    await page.locator('.dialog-ok').click();
    assert.deepEqual(await log(page), ['alert-close']);
    await page.closeAll();
  });

  test('dialogs lie above the splash and the notifications', async () => {
    const page = await fixture();
    await fx(page, 'splash');
    await fx(page, 'notify', { type: 'info', title: 'n', autoDismiss: false });
    await fx(page, 'alert', { title: 'above', message: 'm' });
    await advance(page, 10);
    // The OK button is clickable although the splash covers the page.
    await page.locator('.dialog-ok').click();
    assert.deepEqual(await log(page), ['alert-close']);
    const z = await page.evaluate(() => ['.modal-overlay', '.splash-screen', '.notification-container'].map((s) => getComputedStyle(document.querySelector(s)).zIndex));
    assert.deepEqual(z, ['1000000', '999999', '9999']);
    await page.closeAll();
  });
});

describe('DividerButton', () => {
  const look = (page) =>
    page.evaluate(() => {
      const row = document.querySelector('.divider-button');
      const b = row.querySelector('button');
      return { text: b.textContent, cursor: getComputedStyle(b).cursor, chevron: !!b.querySelector('svg'), margin: row.style.margin };
    });

  test('without an action: the "OR" label, inert, default margin', async () => {
    const page = await fixture();
    await fx(page, 'divider', { action: false });
    await advance(page, 10);
    assert.deepEqual(await look(page), { text: 'OR', cursor: 'default', chevron: false, margin: '24px 0px 12px' });
    await page.locator('.divider-button button').click();
    assert.deepEqual(await log(page), []);
    await page.closeAll();
  });

  test('with an action: its title, a chevron, a pointer, and a click runs it', async () => {
    const page = await fixture();
    await fx(page, 'divider', { action: true, title: 'Load More', margin: '10px 0' });
    await advance(page, 10);
    assert.deepEqual(await look(page), { text: 'Load More', cursor: 'pointer', chevron: true, margin: '10px 0px' });
    await page.locator('.divider-button button').click();
    await page.locator('.divider-button button').click();
    assert.deepEqual(await log(page), ['divider', 'divider']);
    await page.closeAll();
  });
});

describe('SplashScreen', () => {
  const state = (page) => page.evaluate(() => document.querySelector('.splash-screen')?.getAttribute('data-fading') ?? 'gone');

  test('fades 500 ms before its duration, but not before 1000 ms; calls onFinish once', async () => {
    for (const [duration, fadeAt] of [
      [3000, 2500],
      [1200, 1000],
    ]) {
      const page = await fixture();
      await fx(page, 'splash', duration);
      await advance(page, fadeAt - 1);
      assert.equal(await state(page), 'false', `duration ${duration}`);
      await advance(page, 1);
      assert.equal(await state(page), 'true');
      await advance(page, duration - fadeAt - 1);
      assert.equal(await state(page), 'true');
      await advance(page, 1);
      assert.equal(await state(page), 'gone');
      await advance(page, 5000);
      assert.deepEqual(await log(page), ['splash-finished:0']);
      await page.closeAll();
    }
  });

  test('a re-render with a new onFinish neither restarts nor lengthens the schedule', async () => {
    const page = await fixture();
    await fx(page, 'splash');
    await advance(page, 1000);
    await fx(page, 'rerenderSplash');
    await advance(page, 1000);
    await fx(page, 'rerenderSplash');
    await advance(page, 200);
    assert.equal(await state(page), 'gone', 'gone at 2200 ms after the first display');
    assert.deepEqual(await log(page), ['splash-finished:2'], 'the latest onFinish, once');
    await page.closeAll();
  });

  test('removed early, it calls nothing', async () => {
    const page = await fixture();
    await fx(page, 'splash');
    await advance(page, 500);
    await fx(page, 'unmountSplash');
    await advance(page, 5000);
    assert.deepEqual(await log(page), []);
    await page.closeAll();
  });
});

describe('desktop notifications', () => {
  test('sent through the shell with the product name as title; a refusal is swallowed', async () => {
    for (const answer of [{ ok: null }, { err: 'not allowed' }]) {
      const page = await fixture({ answers: { 'plugin:notification|notify': answer } });
      await fx(page, 'desktop', 'Laptop <x> wants to connect.');
      await advance(page, 10);
      const calls = await page.evaluate(() => window.__stub.callsOf('plugin:notification|notify'));
      assert.deepEqual(calls, [{ cmd: 'plugin:notification|notify', args: { options: { title: 'Quillet', body: 'Laptop <x> wants to connect.' } } }]);
      assert.deepEqual(page.errors, []);
      await page.closeAll();
    }
  });
});
