// Devices that ask to connect: the request prompts with their buttons per
// state, and requests from the peer already connected.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { advance } from '../lib/harness.mjs';
import { calls, connectionRequest, desktopBodies, device, fire, lastToast, mainWindowSuite, pageInState } from '../lib/mainPage.mjs';

const { open } = mainWindowSuite();

describe('incoming connection requests', () => {
  for (const [state, buttons] of [
    ['idle', ['Reject', 'Accept']],
    ['connected', ['Reject', 'Busy', 'Accept']],
    ['active', ['Reject', 'Busy']],
  ]) {
    test(`${state}: the prompt shows ${buttons.join(', ')} and a desktop notification`, async () => {
      const page = await pageInState(open, state);
      await fire(page, 'connection_requested', connectionRequest());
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
      const page = await pageInState(open, state);
      await fire(page, 'connection_requested', connectionRequest({ request_id: 'again', device_name: 'Alpha', ip: '10.77.0.11' }));
      await advance(page, 10);
      assert.deepEqual(await calls(page, 'accept_connection'), [{ requestId: 'again' }], state);
      assert.deepEqual(await lastToast(page), { type: 'info', title: 'Connected', message, buttons: [] }, state);
      await page.closeAll();
    }
  });

  test('a request that only borrows the selected peer\'s name is put to the user, not accepted', async () => {
    const page = await pageInState(open, 'connected');
    await fire(page, 'connection_requested', connectionRequest({ request_id: 'spoof', device_name: 'Alpha', ip: '10.77.0.66' }));
    await advance(page, 10);
    assert.deepEqual(await calls(page, 'accept_connection'), []);
    assert.equal((await lastToast(page)).type, 'request');
    await page.closeAll();
  });
});
