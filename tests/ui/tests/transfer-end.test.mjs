// Ending things from the main window: cancel and disconnect with their
// confirmations, and the floating window during a transfer.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { advance } from '../lib/harness.mjs';
import { calls, connectedWithFiles, device, fire, lastToast, mainWindowSuite, offer, screen, setAnswer, toastButton } from '../lib/mainPage.mjs';

const { open } = mainWindowSuite();

describe('cancel and disconnect', () => {
  test('Cancel Transfer asks first; declining only closes the dialog', async () => {
    const page = await connectedWithFiles(open, ['/home/u/report.pdf']);
    await page.locator('.transfer-files').click();
    await fire(page, 'transfer_accepted', {});
    await advance(page, 10);
    await page.locator('.cancel-transfer').click();
    assert.equal(await page.locator('.confirm-dialog .dialog-title').textContent(), 'Cancel Transfer');
    assert.equal(await page.locator('.confirm-dialog .dialog-message').textContent(), 'Are you sure you want to cancel the ongoing transfer?');
    assert.deepEqual(await page.locator('.confirm-dialog button').allTextContents(), ['Cancel', 'Cancel Transfer']);
    await page.locator('.dialog-cancel').click();
    assert.equal(await page.locator('.confirm-dialog').count(), 0);
    assert.deepEqual(await calls(page, 'cancel_transfer'), []);
    await page.closeAll();
  });

  test('on the receiving side a cancel ends the receive screen and empties its list', async () => {
    const page = await open();
    await fire(page, 'transfer_requested', offer());
    await advance(page, 10);
    await toastButton(page, 'Accept').click();
    await advance(page, 10);
    await page.locator('.cancel-transfer').click();
    await page.locator('.dialog-confirm').click();
    await advance(page, 10);
    assert.deepEqual(await calls(page, 'cancel_transfer'), [{ ip: '10.77.0.11' }]);
    await fire(page, 'transfer_cancelled', {});
    await advance(page, 10);
    assert.equal(await screen(page), 'send');
    assert.equal(await page.locator('.file-card').count(), 0);
    await page.closeAll();
  });

  test('Disconnect names the device, then drops it and returns home', async () => {
    const page = await connectedWithFiles(open, ['/home/u/report.pdf']);
    await page.locator('.back-button').click();
    assert.equal(await page.locator('.back-button').getAttribute('title'), 'Disconnect');
    assert.equal(await page.locator('.confirm-dialog .dialog-title').textContent(), 'Disconnect Device');
    assert.equal(await page.locator('.confirm-dialog .dialog-message').textContent(), 'Are you sure you want to disconnect from this device? (Alpha)');
    await page.locator('.dialog-confirm').click();
    await advance(page, 10);
    assert.deepEqual(await calls(page, 'disconnect_device'), [{ ip: '10.77.0.11' }]);
    assert.equal(await screen(page), 'home');
    assert.deepEqual(await lastToast(page), { type: 'info', title: 'Disconnected', message: 'Disconnected from device.', buttons: [] });
    await page.closeAll();
  });
});

describe('floating window', () => {
  const floatingCalls = async (page) =>
    (await page.evaluate(() => window.__stub.calls.map((c) => c.cmd))).filter((c) => c.endsWith('floating_window'));

  test('shown when the window loses the focus during a transfer, closed on the other changes', async () => {
    const page = await connectedWithFiles(open, ['/home/u/report.pdf']);
    await fire(page, 'window:focus-changed', false);
    await advance(page, 10);
    assert.deepEqual(await floatingCalls(page), ['close_floating_window'], 'nothing active yet');
    await page.locator('.transfer-files').click();
    await advance(page, 10);
    await setAnswer(page, 'plugin:window|is_focused', { ok: false });
    await fire(page, 'window:focus-changed', false);
    await advance(page, 10);
    await setAnswer(page, 'plugin:window|is_focused', { ok: true });
    await setAnswer(page, 'plugin:window|is_minimized', { ok: true });
    await fire(page, 'window:resized', { width: 10, height: 10 });
    await advance(page, 10);
    await setAnswer(page, 'plugin:window|is_minimized', { ok: false });
    await fire(page, 'window:focus-changed', true);
    await advance(page, 10);
    assert.deepEqual(await floatingCalls(page), ['close_floating_window', 'show_floating_window', 'show_floating_window', 'close_floating_window']);
    await page.closeAll();
  });

  test('a window back from the taskbar, resized before its focus comes, does not bring the floating window back', async () => {
    const page = await connectedWithFiles(open, ['/home/u/report.pdf']);
    await page.locator('.transfer-files').click();
    await advance(page, 10);
    await setAnswer(page, 'plugin:window|is_focused', { ok: false });
    await setAnswer(page, 'plugin:window|is_minimized', { ok: false });
    await fire(page, 'window:resized', { width: 1000, height: 720 });
    await advance(page, 10);
    assert.deepEqual(await floatingCalls(page), ['close_floating_window']);
    // Losing the focus itself still shows it.
    await fire(page, 'window:focus-changed', false);
    await advance(page, 10);
    assert.deepEqual(await floatingCalls(page), ['close_floating_window', 'show_floating_window']);
    await page.closeAll();
  });

  test('the settings switch turns the window listeners off and on', async () => {
    const page = await connectedWithFiles(open, ['/home/u/report.pdf'], { 'plugin:window|is_focused': { ok: false } });
    await page.locator('.transfer-files').click();
    await fire(page, 'floating_window_toggle', { value: 'false' });
    await advance(page, 50); // effects run after the next frame
    await fire(page, 'window:focus-changed', false);
    await advance(page, 10);
    assert.deepEqual(await floatingCalls(page), []);
    await fire(page, 'floating_window_toggle', { value: 'true' });
    await advance(page, 50);
    await fire(page, 'window:focus-changed', false);
    await advance(page, 10);
    assert.deepEqual(await floatingCalls(page), ['show_floating_window']);
    await page.closeAll();
  });

  test('a stored "false" keeps the floating window out', async () => {
    const page = await open({ storage: { 'show-floating-window': 'false' }, answers: { 'plugin:window|is_focused': { ok: false } } });
    await fire(page, 'transfer_requested', offer());
    await advance(page, 10);
    await toastButton(page, 'Accept').click();
    await fire(page, 'window:focus-changed', false);
    await advance(page, 10);
    assert.deepEqual(await floatingCalls(page), []);
    await page.closeAll();
  });
});
