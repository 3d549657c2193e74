// Answering devices that ask to connect: the 30-second timers of the request
// prompts and the accept sequence.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { advance } from '../lib/harness.mjs';
import { calls, commandNames, connectionRequest, fire, lastToast, mainWindowSuite, pageInState, rowNames, screen, setAnswer, toastButton, toasts } from '../lib/mainPage.mjs';

const { open } = mainWindowSuite();

describe('answering connection requests', () => {
  test('unanswered for 30 s: rejected, followed by the timeout notification; the prompt goes at the same time', async () => {
    const page = await pageInState(open, 'idle');
    await fire(page, 'connection_requested', connectionRequest());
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
    const page = await pageInState(open, 'connected');
    await fire(page, 'connection_requested', connectionRequest({ request_id: 'one' }));
    await advance(page, 10000);
    await fire(page, 'connection_requested', connectionRequest({ request_id: 'two', device_name: 'Gamma', ip: '10.77.0.13' }));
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
    const page = await pageInState(open, 'idle');
    await fire(page, 'connection_requested', connectionRequest());
    await advance(page, 10);
    await toastButton(page, 'Reject').click();
    await advance(page, 40000);
    assert.deepEqual(await calls(page, 'reject_connection'), [{ requestId: 'req-1' }]);
    assert.equal((await toasts(page)).filter((t) => t.title === 'Timeout').length, 0);
    await page.closeAll();
  });

  test('accepting while another peer is selected drops that peer first and waits 200 ms', async () => {
    const page = await pageInState(open, 'connected');
    await fire(page, 'connection_requested', connectionRequest());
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
    const page = await pageInState(open, 'idle');
    await fire(page, 'connection_requested', connectionRequest({ device_name: 'Newcomer', ip: '10.77.0.50' }));
    await advance(page, 10);
    await setAnswer(page, 'accept_connection', { err: 'No pending connection request' });
    await toastButton(page, 'Accept').click();
    await advance(page, 10);
    assert.deepEqual(await lastToast(page), { type: 'error', title: 'Error', message: 'Failed to accept connection.', buttons: [] });
    assert.equal(await screen(page), 'home');

    await fire(page, 'connection_requested', connectionRequest({ request_id: 'req-2', device_name: 'Newcomer', ip: '10.77.0.50' }));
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
