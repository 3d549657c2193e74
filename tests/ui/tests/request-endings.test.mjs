// How a send request ends when things happen in an everyday order: refused or
// failed (nothing stays active), the connection going while the peer has not
// answered, and an offer accepted while our own request waits. None of them
// leaves the request's 45-second wait or a transfer behind.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { advance } from '../lib/harness.mjs';
import {
  ALPHA,
  calls,
  commandNames,
  connectTo,
  connectedWithFiles,
  connectionRequest,
  fire,
  lastToast,
  mainWindowSuite,
  offer,
  screen,
  setAnswer,
  toastButton,
  toasts,
} from '../lib/mainPage.mjs';

const { open } = mainWindowSuite();

const SEND_REQUEST_MS = 45000;
const timedOut = async (page) => (await toasts(page)).filter((t) => t.title === 'Request Timed Out').length;
const transferButton = async (page) => {
  const button = page.locator('.transfer-files');
  return { text: await button.textContent(), disabled: await button.isDisabled() };
};

describe('after a refused or failed request nothing counts as active', () => {
  const cases = [
    { name: 'the peer refuses', answers: {}, end: (page) => fire(page, 'transfer_rejected', {}) },
    { name: 'send_files fails', answers: { send_files: { err: 'channel closed' } }, end: async () => {} },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const page = await connectedWithFiles(open, ['/home/u/report.pdf'], {
        ...c.answers,
        'plugin:window|is_focused': { ok: false },
        app_minimize: { ok: null },
      });
      await page.locator('.transfer-files').click();
      await advance(page, 10);
      await c.end(page);
      await advance(page, 10);

      // The files stay selected, ready to be sent again.
      assert.deepEqual(await page.locator('.file-card-name').allTextContents(), ['report.pdf']);
      assert.deepEqual(await transferButton(page), { text: 'Transfer Files', disabled: false });
      // Leaving the window or minimizing it opens no floating window.
      await fire(page, 'window:focus-changed', false);
      await advance(page, 10);
      await page.locator('.title-bar-minimize').click();
      await advance(page, 10);
      assert.deepEqual((await commandNames(page)).filter((cmd) => cmd.endsWith('floating_window') || cmd === 'app_minimize'), [
        'close_floating_window',
        'app_minimize',
      ]);
      // The same peer asking again is told apart from a peer during a transfer.
      await fire(page, 'connection_requested', connectionRequest({ device_name: 'Alpha', ip: ALPHA.ip }));
      await advance(page, 10);
      assert.deepEqual(await lastToast(page), { type: 'info', title: 'Connected', message: 'Alpha Device is already connected.', buttons: [] });
      await page.closeAll();
    });
  }
});

describe('the connection going while the request waits', () => {
  const cases = [
    {
      name: 'the network goes',
      drop: (page) => page.context().setOffline(true),
      back: async (page) => {
        await page.context().setOffline(false);
        await advance(page, 700); // the scan lists the devices again
      },
    },
    { name: 'the peer is lost', drop: (page) => fire(page, 'connection_lost', { ip: ALPHA.ip }), back: async () => {} },
  ];
  for (const c of cases) {
    test(`${c.name}: the wait goes with it, and the next connection can send`, async () => {
      const page = await connectedWithFiles(open, ['/home/u/report.pdf']);
      await page.locator('.transfer-files').click();
      await advance(page, 10);
      await c.drop(page);
      await advance(page, 10);
      assert.equal(await screen(page), 'home');
      await advance(page, SEND_REQUEST_MS);
      assert.equal(await timedOut(page), 0);

      await setAnswer(page, 'get_nearby_devices', { ok: [ALPHA] });
      await c.back(page);
      await advance(page, 2000);
      await connectTo(page, 'Alpha');
      await page.locator('.select-files').click();
      await advance(page, 10);
      assert.deepEqual(await transferButton(page), { text: 'Transfer Files', disabled: false });
      await page.closeAll();
    });
  }
});

describe('an offer accepted while our request waits', () => {
  test('our request ends first: no timeout notice later, the offer takes the window', async () => {
    const page = await connectedWithFiles(open, ['/home/u/report.pdf']);
    await fire(page, 'transfer_requested', offer({ device_name: 'Beta', ip: '10.77.0.12' }));
    await advance(page, 10);
    await page.locator('.transfer-files').click();
    await advance(page, 10);
    assert.equal((await transferButton(page)).text, 'Waiting for Approval...');
    await toastButton(page, 'Accept').click();
    await advance(page, 10);
    assert.deepEqual(await calls(page, 'accept_transfer'), [{ ip: '10.77.0.12' }]);
    assert.equal(await screen(page), 'receive');
    assert.equal(await page.locator('.device-pill').textContent(), 'Beta');
    await advance(page, SEND_REQUEST_MS + 1000);
    assert.equal(await timedOut(page), 0);
    assert.equal(await screen(page), 'receive');
    await page.closeAll();
  });

  test('a failed accept changes nothing: our request still waits and times out', async () => {
    const page = await connectedWithFiles(open, ['/home/u/report.pdf'], { accept_transfer: { err: 'No pending transfer' } });
    await fire(page, 'transfer_requested', offer({ device_name: 'Beta', ip: '10.77.0.12' }));
    await advance(page, 10);
    await page.locator('.transfer-files').click();
    await advance(page, 10);
    await toastButton(page, 'Accept').click();
    await advance(page, 10);
    assert.equal(await screen(page), 'send');
    assert.equal((await transferButton(page)).text, 'Waiting for Approval...');
    await advance(page, SEND_REQUEST_MS);
    assert.equal(await timedOut(page), 1);
    await page.closeAll();
  });
});
