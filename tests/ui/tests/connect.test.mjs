// Connecting from the main window: the outcomes of a connection attempt.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { advance, eventually } from '../lib/harness.mjs';
import { ALPHA, BETA, calls, connectTo, desktopBodies, lastToast, listDevices, mainWindowSuite, rowNames, screen, setAnswer } from '../lib/mainPage.mjs';

const { open } = mainWindowSuite();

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
      const page = await open({ focused: false, answers: { request_connection: c.answer } });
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
    const page = await open();
    await listDevices(page, [ALPHA, BETA]);
    await connectTo(page, 'Alpha');
    await listDevices(page, [BETA]);
    await page.locator('.back-button').click();
    await page.locator('.dialog-confirm').click();
    await advance(page, 10);
    const kept = await eventually(() => rowNames(page), (names) => names.length === 2);
    assert.deepEqual(kept, ['Beta', 'Alpha'], 'kept while connected');
    await advance(page, 2000);
    assert.deepEqual(await rowNames(page), ['Beta'], 'gone at the first poll after the disconnect');
    await page.closeAll();
  });
});

describe('the network going away and coming back', () => {
  test('offline empties the list and ends the connection, natively too (no session left to run unseen); online scans', async () => {
    const page = await open();
    await listDevices(page, [ALPHA, BETA]);
    await connectTo(page, 'Alpha');
    await page.context().setOffline(true);
    await advance(page, 10);
    assert.equal(await screen(page), 'home');
    assert.deepEqual(await rowNames(page), []);
    assert.equal((await calls(page, 'clear_discovered_devices')).length, 1);
    assert.deepEqual(await calls(page, 'disconnect_device'), [{ ip: ALPHA.ip }]);
    await setAnswer(page, 'get_nearby_devices', { ok: [BETA] });
    await page.context().setOffline(false);
    await advance(page, 700);
    assert.equal((await calls(page, 'scan_devices')).length, 1);
    assert.deepEqual(await rowNames(page), ['Beta'], 'the scan lists what the native table holds again');
    await page.closeAll();
  });
});
