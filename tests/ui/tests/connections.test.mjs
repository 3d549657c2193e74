// Connecting from the main window and answering devices that ask to connect:
// the outcomes of a connection attempt, the request prompts with their buttons
// per state, their 30-second timers and the accept sequence.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { advance, launchBrowser, startServer } from '../lib/harness.mjs';
import {
  calls,
  commandNames,
  connectTo,
  desktopBodies,
  device,
  fire,
  lastToast,
  listDevices,
  openMain,
  rowNames,
  screen,
  setAnswer,
  toastButton,
  toasts,
} from '../lib/mainPage.mjs';

let browser, server;
before(async () => {
  server = await startServer();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

const ALPHA = device({ id: 'a', name: 'Alpha', ip: '10.77.0.11' });
const BETA = device({ id: 'b', name: 'Beta', ip: '10.77.0.12' });

describe('connecting to a listed device', () => {
  const cases = [
    { answer: { ok: 'accepted' }, toast: ['success', 'Connected', 'Connected!'], screen: 'send', rows: ['Alpha', 'Beta'], removed: [] },
    { answer: { ok: 'busy' }, toast: ['warning', 'Device Busy', 'Device is currently busy.'], screen: 'home', rows: ['Alpha', 'Beta'], removed: [] },
    { answer: { ok: 'rejected' }, toast: ['error', 'Rejected', 'Connection was rejected by the device.'], screen: 'home', rows: ['Alpha', 'Beta'], removed: [] },
    { answer: { ok: 'maybe later' }, toast: ['error', 'Rejected', 'Connection was rejected by the device.'], screen: 'home', rows: ['Alpha', 'Beta'], removed: [] },
    { answer: { err: 'Target device is offline' }, toast: ['error', 'Error', 'Device not found or no longer available.'], screen: 'home', rows: ['Beta'], removed: [{ target: '10.77.0.11' }] },
    { answer: { err: 'connection timeout' }, toast: ['error', 'Error', 'Device not found or no longer available.'], screen: 'home', rows: ['Beta'], removed: [{ target: '10.77.0.11' }] },
    { answer: { err: 'Invalid response' }, toast: ['error', 'Connection Failed', 'Connection failed: Invalid response'], screen: 'home', rows: ['Alpha', 'Beta'], removed: [] },
  ];
  for (const c of cases) {
    test(`answer ${JSON.stringify(c.answer)}`, async () => {
      const page = await openMain(browser, server, { focused: false, answers: { request_connection: c.answer } });
      await listDevices(page, [ALPHA, BETA]);
      await page.locator('.device-row', { hasText: 'Alpha' }).locator('.device-connect').click();
      await advance(page, 10);
      const t = await lastToast(page);
      assert.deepEqual([t.type, t.title, t.message], c.toast);
      assert.equal(await screen(page), c.screen);
      assert.deepEqual(await calls(page, 'remove_discovered_device'), c.removed);
      if (c.screen === 'home') assert.deepEqual(await rowNames(page), c.rows);
      // Nothing stays selected after a failed attempt.
      if (c.screen === 'home') assert.equal(await page.locator('.device-row[data-state="selected"]').count(), 0);
      assert.deepEqual((await desktopBodies(page)).filter((b) => !b.startsWith('Device Found')), c.screen === 'send' ? ['Connection request accepted!'] : []);
      await page.closeAll();
    });
  }

  test('a connected peer that drops out of the native list stays listed and connected', async () => {
    const page = await openMain(browser, server);
    await listDevices(page, [ALPHA, BETA]);
    await connectTo(page, 'Alpha');
    await listDevices(page, [BETA]);
    await page.locator('.back-button').click();
    await page.locator('.dialog-confirm').click();
    await advance(page, 10);
    assert.deepEqual(await rowNames(page), ['Beta', 'Alpha'], 'kept while connected');
    await advance(page, 2000);
    assert.deepEqual(await rowNames(page), ['Beta'], 'gone at the first poll after the disconnect');
    await page.closeAll();
  });
});

describe('incoming connection requests', () => {
  /** A page in the given state: "idle", "connected" (to Alpha) or "active" (connected, sending). */
  async function inState(state) {
    const page = await openMain(browser, server, { answers: { 'plugin:dialog|open': { ok: ['/home/u/a.txt'] } } });
    await listDevices(page, [ALPHA, BETA]);
    if (state !== 'idle') await connectTo(page, 'Alpha');
    if (state === 'active') {
      await page.locator('.select-files').click();
      await advance(page, 10);
      await page.locator('.transfer-files').click();
      await advance(page, 10);
    }
    return page;
  }
  const request = (over = {}) => ({ request_id: 'req-1', device_name: 'Beta', ip: '10.77.0.12', os: 'Android', mac: 'x', ...over });

  for (const [state, buttons] of [
    ['idle', ['Reject', 'Accept']],
    ['connected', ['Reject', 'Busy', 'Accept']],
    ['active', ['Reject', 'Busy']],
  ]) {
    test(`${state}: the prompt shows ${buttons.join(', ')} and a desktop notification`, async () => {
      const page = await inState(state);
      await fire(page, 'connection_requested', request());
      await advance(page, 10);
      const t = await lastToast(page);
      assert.deepEqual(t, { type: 'request', title: 'Incoming Connection Request', message: 'Beta wants to connect.', buttons });
      assert.ok((await desktopBodies(page)).includes('Beta wants to connect.'), 'raised even with the focus');
      assert.deepEqual(await calls(page, 'accept_connection'), []);
      await page.closeAll();
    });
  }

  test('from the selected peer\'s address while connected: accepted at once, with a word to the user', async () => {
    for (const [state, message] of [
      ['connected', 'Alpha Device is already connected.'],
      ['active', 'Alpha: A transfer is already underway with this device.'],
    ]) {
      const page = await inState(state);
      await fire(page, 'connection_requested', request({ request_id: 'again', device_name: 'Alpha', ip: '10.77.0.11' }));
      await advance(page, 10);
      assert.deepEqual(await calls(page, 'accept_connection'), [{ requestId: 'again' }], state);
      assert.deepEqual(await lastToast(page), { type: 'info', title: 'Connected', message, buttons: [] }, state);
      await page.closeAll();
    }
  });

  test('a request that only borrows the selected peer\'s name is put to the user, not accepted', async () => {
    const page = await inState('connected');
    await fire(page, 'connection_requested', request({ request_id: 'spoof', device_name: 'Alpha', ip: '10.77.0.66' }));
    await advance(page, 10);
    assert.deepEqual(await calls(page, 'accept_connection'), []);
    assert.equal((await lastToast(page)).type, 'request');
    await page.closeAll();
  });

  test('unanswered for 30 s: rejected, followed by the timeout notification; the prompt goes at the same time', async () => {
    const page = await inState('idle');
    await fire(page, 'connection_requested', request());
    await advance(page, 29990);
    assert.deepEqual(await calls(page, 'reject_connection'), []);
    assert.equal((await toasts(page)).filter((t) => t.type === 'request').length, 1);
    await advance(page, 20);
    assert.deepEqual(await calls(page, 'reject_connection'), [{ requestId: 'req-1' }]);
    const shown = await toasts(page);
    assert.equal(shown.filter((t) => t.type === 'request').length, 0);
    assert.deepEqual(shown.at(-1), { type: 'error', title: 'Timeout', message: 'Connection request timed out.', buttons: [] });
    await page.closeAll();
  });

  test('each request has its own timer, stopped only by its own buttons', async () => {
    const page = await inState('connected');
    await fire(page, 'connection_requested', request({ request_id: 'one' }));
    await advance(page, 10000);
    await fire(page, 'connection_requested', request({ request_id: 'two', device_name: 'Gamma', ip: '10.77.0.13' }));
    await advance(page, 10);
    // Busy on the first prompt.
    await page.locator('.notification-toast', { hasText: 'Beta wants' }).locator('.notification-busy').click();
    await advance(page, 10);
    assert.deepEqual(await calls(page, 'busy_connection'), [{ requestId: 'one' }]);
    await advance(page, 20000);
    assert.deepEqual(await calls(page, 'reject_connection'), [], 'the answered request has no timer left');
    await advance(page, 10000);
    assert.deepEqual(await calls(page, 'reject_connection'), [{ requestId: 'two' }], 'the other keeps its own');
    await page.closeAll();
  });

  test('Reject refuses at once and stops the timer', async () => {
    const page = await inState('idle');
    await fire(page, 'connection_requested', request());
    await advance(page, 10);
    await toastButton(page, 'Reject').click();
    await advance(page, 40000);
    assert.deepEqual(await calls(page, 'reject_connection'), [{ requestId: 'req-1' }]);
    assert.equal((await toasts(page)).filter((t) => t.title === 'Timeout').length, 0);
    await page.closeAll();
  });

  test('accepting while another peer is selected drops that peer first and waits 200 ms', async () => {
    const page = await inState('connected');
    await fire(page, 'connection_requested', request());
    await advance(page, 10);
    await toastButton(page, 'Accept').click();
    await advance(page, 10);
    assert.deepEqual(await calls(page, 'disconnect_device'), [{ ip: '10.77.0.11' }]);
    await advance(page, 180);
    assert.deepEqual(await calls(page, 'accept_connection'), [], 'not before 200 ms');
    await advance(page, 20);
    assert.deepEqual(await calls(page, 'accept_connection'), [{ requestId: 'req-1' }]);
    const order = (await commandNames(page)).filter((c) => c === 'disconnect_device' || c === 'accept_connection');
    assert.deepEqual(order, ['disconnect_device', 'accept_connection']);
    assert.equal(await screen(page), 'send');
    assert.equal(await page.locator('.device-pill').textContent(), 'Beta');
    await advance(page, 30000);
    assert.deepEqual(await calls(page, 'reject_connection'), [], 'the timer was stopped');
    await page.closeAll();
  });

  test('accepting an unlisted peer lists it; a failed accept says so and changes nothing', async () => {
    const page = await inState('idle');
    await fire(page, 'connection_requested', request({ device_name: 'Newcomer', ip: '10.77.0.50' }));
    await advance(page, 10);
    await setAnswer(page, 'accept_connection', { err: 'No pending connection request' });
    await toastButton(page, 'Accept').click();
    await advance(page, 10);
    assert.deepEqual(await lastToast(page), { type: 'error', title: 'Error', message: 'Failed to accept connection.', buttons: [] });
    assert.equal(await screen(page), 'home');

    await fire(page, 'connection_requested', request({ request_id: 'req-2', device_name: 'Newcomer', ip: '10.77.0.50' }));
    await advance(page, 10);
    await setAnswer(page, 'accept_connection', { ok: null });
    await toastButton(page, 'Accept').click();
    await advance(page, 10);
    assert.equal(await screen(page), 'send');
    assert.equal(await page.locator('.device-pill').textContent(), 'Newcomer');
    // Disconnect: the peer is listed under the page's own entry until the next poll.
    await page.locator('.back-button').click();
    await page.locator('.dialog-confirm').click();
    await advance(page, 10);
    assert.deepEqual(await calls(page, 'disconnect_device'), [{ ip: '10.77.0.50' }]);
    assert.deepEqual(await rowNames(page), ['Alpha', 'Beta', 'Newcomer']);
    await page.closeAll();
  });
});
