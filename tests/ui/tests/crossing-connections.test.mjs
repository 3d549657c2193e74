// Connections that cross: a connection attempt answered after the user has
// moved on to another peer, a connection_lost of a connection the page does not
// work with, and accepts that fail or lose their peer half-way.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { advance } from '../lib/harness.mjs';
import {
  ALPHA,
  BETA,
  calls,
  connectionRequest,
  connectTo,
  fire,
  lastToast,
  listDevices,
  mainWindowSuite,
  offer,
  rowNames,
  screen,
  settle,
  toastButton,
  toasts,
} from '../lib/mainPage.mjs';

const { open } = mainWindowSuite();

const LOST = { type: 'error', title: 'Disconnected', message: 'Connection lost with the device.', buttons: [] };

const pill = (page) => page.locator('.device-pill').textContent();
const disconnects = (page) => calls(page, 'disconnect_device');
/** The native side says the connection of `ip` ended. */
async function lose(page, ip) {
  await fire(page, 'connection_lost', { ip });
  await advance(page, 10);
}

/** Alpha and Beta listed, and a connection to Alpha asked; its answer is held until settled. */
async function askingAlpha() {
  const page = await open({ answers: { request_connection: { defer: true } } });
  await listDevices(page, [ALPHA, BETA]);
  await page.locator('.device-row', { hasText: 'Alpha' }).locator('.device-connect').click();
  await advance(page, 10);
  return page;
}

describe('a connection attempt the user has moved on from', () => {
  const moves = [
    {
      name: "Beta's connection request",
      screen: 'send',
      move: async (page) => {
        await fire(page, 'connection_requested', connectionRequest());
        await advance(page, 10);
        await toastButton(page, 'Accept').click();
        await advance(page, 210); // the pause after dropping the selected peer
      },
    },
    {
      name: "Beta's offer",
      screen: 'receive',
      move: async (page) => {
        await fire(page, 'transfer_requested', offer({ device_name: 'Beta', ip: BETA.ip }));
        await advance(page, 10);
        await toastButton(page, 'Accept').click();
        await advance(page, 10);
      },
    },
  ];
  const answers = [
    { answer: { ok: 'accepted' }, dropped: [{ ip: ALPHA.ip }] },
    { answer: { ok: 'busy' }, dropped: [] },
    { answer: { ok: 'rejected' }, dropped: [] },
    { answer: { err: 'connection timeout' }, dropped: [] },
    { answer: { err: 'Invalid response' }, dropped: [] },
  ];
  for (const m of moves) {
    for (const a of answers) {
      test(`accepting ${m.name}, then Alpha answers ${JSON.stringify(a.answer)}`, async () => {
        const page = await askingAlpha();
        await m.move(page);
        assert.equal(await screen(page), m.screen);
        assert.equal(await pill(page), 'Beta');
        const before = await toasts(page);
        const disconnectsBefore = (await disconnects(page)).length;

        await settle(page, 'request_connection', a.answer);
        // The answer is dropped: Beta stays, nothing is said about Alpha, Alpha stays listed.
        assert.equal(await screen(page), m.screen);
        assert.equal(await pill(page), 'Beta');
        assert.deepEqual(await toasts(page), before);
        assert.deepEqual(await calls(page, 'remove_discovered_device'), []);
        // An accepted connection nobody follows is closed again.
        assert.deepEqual((await disconnects(page)).slice(disconnectsBefore), a.dropped);

        // Alpha's connection ending later does not touch Beta's.
        await lose(page, ALPHA.ip);
        assert.equal(await screen(page), m.screen);
        assert.deepEqual(await toasts(page), before);
        await lose(page, BETA.ip);
        assert.equal(await screen(page), 'home');
        assert.deepEqual(await lastToast(page), LOST);
        await page.closeAll();
      });
    }
  }

  test('the peer asked is the one that asked us meanwhile: its late acceptance is kept open', async () => {
    const page = await askingAlpha();
    await fire(page, 'connection_requested', connectionRequest({ device_name: 'Alpha', ip: ALPHA.ip }));
    await advance(page, 10);
    await toastButton(page, 'Accept').click();
    await advance(page, 210);
    assert.equal(await pill(page), 'Alpha');
    const disconnectsBefore = (await disconnects(page)).length;
    await settle(page, 'request_connection', { ok: 'accepted' });
    assert.equal(await screen(page), 'send');
    assert.equal(await pill(page), 'Alpha');
    assert.equal((await disconnects(page)).length, disconnectsBefore);
    await page.closeAll();
  });
});

describe('connection_lost names its connection', () => {
  test('the end of a connection the page does not work with changes nothing', async () => {
    const page = await open();
    await listDevices(page, [ALPHA, BETA]);
    await lose(page, BETA.ip);
    assert.deepEqual(await toasts(page), [], 'idle: nobody to lose');
    await connectTo(page, 'Alpha');
    await lose(page, BETA.ip);
    assert.equal(await screen(page), 'send');
    assert.equal((await toasts(page)).filter((t) => t.title === 'Disconnected').length, 0);
    await lose(page, ALPHA.ip);
    assert.equal(await screen(page), 'home');
    assert.deepEqual(await lastToast(page), LOST);
    await page.closeAll();
  });

  test('a peer taken in without an address is the one connection followed', async () => {
    const page = await open({ storage: { 'quillet-autoaccept': 'true' } });
    await fire(page, 'transfer_requested', offer({ ip: '' }));
    await advance(page, 10);
    assert.equal(await screen(page), 'receive');
    await lose(page, '10.77.0.99');
    assert.equal(await screen(page), 'home');
    assert.deepEqual(await lastToast(page), LOST);
    await page.closeAll();
  });
});

describe('accepts that fail or lose their peer', () => {
  test('a failed accept after dropping the connected peer shows no connection', async () => {
    const page = await open({ answers: { accept_connection: { err: 'No pending connection request' } } });
    await listDevices(page, [ALPHA, BETA]);
    await connectTo(page, 'Alpha');
    await fire(page, 'connection_requested', connectionRequest());
    await advance(page, 10);
    await toastButton(page, 'Accept').click();
    await advance(page, 210);
    assert.deepEqual(await disconnects(page), [{ ip: ALPHA.ip }]);
    assert.deepEqual(await lastToast(page), { type: 'error', title: 'Error', message: 'Failed to accept connection.', buttons: [] });
    assert.equal(await screen(page), 'home');
    assert.equal(await page.locator('.app-sidebar').count(), 1);
    assert.equal(await page.locator('.device-row[data-state="selected"], .device-row[data-state="connected"]').count(), 0);
    assert.deepEqual(await rowNames(page), ['Alpha', 'Beta']);
    await page.closeAll();
  });

  const before = [
    { name: 'with no connection', setup: async () => {}, after: 'home' },
    { name: 'connected to Alpha', setup: (page) => connectTo(page, 'Alpha'), after: 'send' },
    { name: 'connected to Beta itself', setup: (page) => connectTo(page, 'Beta'), after: 'home' },
  ];
  for (const b of before) {
    test(`Beta lost while its offer is being accepted, ${b.name}: the offer is dropped`, async () => {
      const page = await open({ answers: { accept_transfer: { defer: true } } });
      await listDevices(page, [ALPHA, BETA]);
      await b.setup(page);
      const pillBefore = b.after === 'send' ? await pill(page) : null;
      await fire(page, 'transfer_requested', offer({ device_name: 'Beta', ip: BETA.ip }));
      await advance(page, 10);
      await toastButton(page, 'Accept').click();
      await advance(page, 10);
      await lose(page, BETA.ip);
      await settle(page, 'accept_transfer', { ok: null });
      assert.equal(await screen(page), b.after);
      if (pillBefore) assert.equal(await pill(page), pillBefore);
      assert.equal((await toasts(page)).filter((t) => t.title === 'Disconnected').length, 1, 'told once');
      assert.equal(await page.locator('.cancel-transfer').count(), 0, 'no receive screen waiting for nothing');
      await page.closeAll();
    });
  }
});
