// Moving files from the main window: offers from peers, files handed over by
// other programs and the lobby, sending with its 45-second wait, progress on
// the cards, the end of a transfer, cancel and disconnect, and the floating
// window.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { advance, launchBrowser, startServer } from '../lib/harness.mjs';
import { calls, connectTo, desktopBodies, device, fire, lastToast, listDevices, openMain, screen, setAnswer, setFocus, toastButton, toasts } from '../lib/mainPage.mjs';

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
const offer = (over = {}) => ({
  request_id: 'offer-1',
  device_name: 'Alpha',
  ip: '10.77.0.11',
  chunk_size: null,
  files: [
    { name: 'holiday.jpg', size: 2097152 },
    { name: 'notes.txt', size: 300 },
  ],
  ...over,
});
const cards = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('.file-card')].map((c) => ({
      name: c.querySelector('.file-card-name').textContent,
      size: c.querySelector('.file-card-size').textContent,
      pct: c.querySelector('.file-card-pct').textContent,
      status: c.querySelector('.file-card-status')?.textContent ?? null,
      done: c.querySelector('.file-card-status')?.getAttribute('data-done') ?? null,
      duration: c.querySelector('.file-card-duration')?.textContent ?? null,
      active: c.getAttribute('data-active'),
      bar: c.querySelector('.file-card-fill').style.width,
    })),
  );
const progress = (filename, pct, transferred, total) =>
  ({ filename, pct, direction: 'sending', transferred_bytes: transferred, total_bytes: total });

/** Connected to Alpha with the given files picked (sizes from get_file_size). */
async function connectedWithFiles(paths = ['/home/u/report.pdf', '/home/u/clip.mp4'], answers = {}) {
  const page = await openMain(browser, server, { answers: { 'plugin:dialog|open': { ok: paths }, ...answers } });
  await listDevices(page, [ALPHA]);
  await connectTo(page, 'Alpha');
  await page.locator('.select-files').click();
  await advance(page, 10);
  return page;
}

describe('offers from peers', () => {
  test('a prompt with Accept and Reject; Accept opens the receive screen with a waiting row per file', async () => {
    const page = await openMain(browser, server);
    await fire(page, 'transfer_requested', offer());
    await advance(page, 10);
    assert.deepEqual(await lastToast(page), { type: 'request', title: 'Incoming Transfer', message: 'Alpha wants to send 2 files.', buttons: ['Reject', 'Accept'] });
    assert.deepEqual(await desktopBodies(page), ['Alpha is sending files.']);
    await toastButton(page, 'Accept').click();
    await advance(page, 10);
    assert.deepEqual(await calls(page, 'accept_transfer'), [{ ip: '10.77.0.11' }]);
    assert.equal(await screen(page), 'receive');
    assert.equal(await page.locator('.device-pill').textContent(), 'Alpha');
    assert.equal(await page.locator('.files-count').textContent(), 'Incoming Files (2)');
    assert.deepEqual((await cards(page)).map((c) => [c.name, c.size, c.pct, c.status, c.active]), [
      ['holiday.jpg', '2 MB', '0%', 'Waiting', 'false'],
      ['notes.txt', '300 Bytes', '0%', 'Waiting', 'false'],
    ]);
    // Progress shows the receiving word, never the sending one.
    await fire(page, 'transfer_progress', progress('holiday.jpg', 50, 1048576, 2097152));
    await advance(page, 10);
    assert.deepEqual((await cards(page))[0].status, 'Receiving...');
    await advance(page, 40000);
    assert.deepEqual(await calls(page, 'reject_transfer'), [], 'the accepted offer has no timer left');
    await page.closeAll();
  });

  test('with auto-accept on: accepted without a prompt, with a desktop notification', async () => {
    const page = await openMain(browser, server, { storage: { 'quillet-autoaccept': 'true' } });
    await fire(page, 'transfer_requested', offer());
    await advance(page, 10);
    assert.equal((await toasts(page)).filter((t) => t.type === 'request').length, 0);
    assert.deepEqual(await desktopBodies(page), ['Alpha is sending files.']);
    assert.deepEqual(await calls(page, 'accept_transfer'), [{ ip: '10.77.0.11' }]);
    assert.equal(await screen(page), 'receive');
    await page.closeAll();
  });

  test('an offer while a transfer runs is refused at once with the busy warning', async () => {
    const page = await openMain(browser, server, { storage: { 'quillet-autoaccept': 'true' } });
    await fire(page, 'transfer_requested', offer());
    await advance(page, 10);
    await fire(page, 'transfer_requested', offer({ request_id: 'offer-2', device_name: 'Beta', ip: '10.77.0.12' }));
    await advance(page, 10);
    assert.deepEqual(await calls(page, 'reject_transfer'), [{ ip: '10.77.0.12' }]);
    assert.deepEqual(await lastToast(page), { type: 'warning', title: 'Incoming Transfer', message: 'Beta: A file transfer is currently underway.', buttons: [] });
    assert.equal(await page.locator('.device-pill').textContent(), 'Alpha');
    await page.closeAll();
  });

  test('unanswered for 30 s the offer is refused; a failed accept changes nothing', async () => {
    const page = await openMain(browser, server, { answers: { accept_transfer: { err: 'No pending transfer' } } });
    await fire(page, 'transfer_requested', offer());
    await advance(page, 10);
    await toastButton(page, 'Accept').click();
    await advance(page, 10);
    assert.equal(await screen(page), 'home');
    await fire(page, 'transfer_requested', offer({ request_id: 'offer-2' }));
    await advance(page, 30000);
    assert.deepEqual(await calls(page, 'reject_transfer'), [{ ip: '10.77.0.11' }]);
    assert.deepEqual(await lastToast(page), { type: 'error', title: 'Timeout', message: 'Connection request timed out.', buttons: [] });
    await page.closeAll();
  });
});

describe('files handed over by other programs', () => {
  test('the same batch within 1.5 s is taken once, in any order; after that it is looked at again, file by file', async () => {
    const page = await openMain(browser, server);
    const sizes = () => calls(page, 'get_file_size');
    await fire(page, 'shared-files-received', ['/d/a.txt', '/d/b.txt', '/d/a.txt']);
    await advance(page, 10);
    assert.deepEqual(await page.locator('.lobby-chip-name').allTextContents(), ['a.txt', 'b.txt']);
    await fire(page, 'shared-files-received', ['/d/b.txt', '/d/a.txt']);
    await advance(page, 1480);
    assert.equal((await sizes()).length, 2, 'the repeat inside the window is not even looked at');
    await advance(page, 20);
    await fire(page, 'shared-files-received', ['/d/a.txt', '/d/b.txt', '/d/c.txt']);
    await advance(page, 10);
    assert.equal((await sizes()).length, 5);
    assert.deepEqual(await page.locator('.lobby-chip-name').allTextContents(), ['a.txt', 'b.txt', 'c.txt'], 'listed files are not added twice');
    const t = await lastToast(page);
    assert.deepEqual([t.title, t.message], ['Added to Lobby', '1 file(s) in lobby, waiting for device connection.']);
    await page.closeAll();
  });

  test('while connected and idle they join the selection; during a transfer they wait and move in when it ends', async () => {
    const page = await connectedWithFiles(['/home/u/report.pdf']);
    await fire(page, 'shared-files-received', ['/d/x.txt']);
    await advance(page, 10);
    assert.deepEqual(await page.locator('.file-card-name').allTextContents(), ['report.pdf', 'x.txt']);
    assert.deepEqual((await lastToast(page)).message, '1 file(s) loaded from system share.');

    await page.locator('.transfer-files').click();
    await advance(page, 10);
    await fire(page, 'shared-files-received', ['/d/y.txt']);
    await advance(page, 10);
    assert.deepEqual((await lastToast(page)).message, '1 file(s) added to lobby (transfer in progress).');
    assert.match(await page.locator('.lobby-banner').textContent(), /Lobby: 1 file\(s\) queued — will load once current transfer finishes\./);
    await fire(page, 'transfer_complete', {});
    await advance(page, 50); // the lobby moves in after the next frame
    assert.deepEqual(await page.locator('.file-card-name').allTextContents(), ['y.txt'], 'the sent files go, the lobby moves in');
    assert.deepEqual([(await lastToast(page)).title, (await lastToast(page)).message], ['Files Ready', '1 file(s) loaded from lobby.']);
    await page.closeAll();
  });

  test('the lobby survives a lost connection and moves into the selection at the next connection', async () => {
    const page = await openMain(browser, server, { answers: { get_initial_shared_files: { ok: ['/d/a.txt'] } } });
    await listDevices(page, [ALPHA]);
    await connectTo(page, 'Alpha');
    assert.deepEqual(await page.locator('.file-card-name').allTextContents(), ['a.txt']);
    await page.locator('.transfer-files').click();
    await advance(page, 10);
    await fire(page, 'shared-files-received', ['/d/b.txt']);
    await advance(page, 10);
    await fire(page, 'connection_lost', { ip: '10.77.0.11' });
    await advance(page, 10);
    assert.equal(await screen(page), 'home');
    assert.deepEqual(await lastToast(page), { type: 'error', title: 'Disconnected', message: 'Connection lost with the device.', buttons: [] });
    assert.deepEqual(await page.locator('.lobby-chip-name').allTextContents(), ['b.txt']);
    await advance(page, 5000); // the notices go
    await connectTo(page, 'Alpha');
    await advance(page, 50);
    assert.deepEqual(await page.locator('.file-card-name').allTextContents(), ['b.txt']);
    await page.closeAll();
  });
});

describe('sending', () => {
  test('Transfer sends the paths with a fresh id and waits for the answer with a spinner', async () => {
    const page = await connectedWithFiles();
    await page.locator('.transfer-files').click();
    await advance(page, 10);
    const [sent] = await calls(page, 'send_files');
    assert.deepEqual({ ...sent, transferId: undefined }, { ip: '10.77.0.11', port: 45821, name: 'This PC', filePaths: ['/home/u/report.pdf', '/home/u/clip.mp4'], transferId: undefined });
    assert.match(sent.transferId, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    const button = page.locator('.transfer-files');
    assert.equal(await button.textContent(), 'Waiting for Approval...');
    assert.equal(await button.isDisabled(), true);
    assert.equal(await page.locator('.back-button').count(), 0, 'no disconnect while requesting');
    assert.equal(await page.locator('.file-card-remove').count(), 0);
    assert.deepEqual((await cards(page)).map((c) => c.status), ['Waiting', 'Waiting']);
    await fire(page, 'transfer_accepted', { transfer_id: sent.transferId });
    await advance(page, 10);
    assert.equal(await page.locator('.cancel-transfer').count(), 1);
    await advance(page, 50000);
    assert.equal((await toasts(page)).filter((t) => t.title === 'Request Timed Out').length, 0, 'the answer stopped the 45 s wait');
    await page.closeAll();
  });

  test('no answer in 45 s: the timeout notice, the id kept, so Cancel still reaches the peer', async () => {
    const page = await connectedWithFiles();
    await page.locator('.transfer-files').click();
    await advance(page, 44990);
    assert.equal(await page.locator('.transfer-files').isDisabled(), true);
    await advance(page, 20);
    assert.deepEqual(await lastToast(page), {
      type: 'error',
      title: 'Request Timed Out',
      message: 'The transfer request timed out or was interrupted. Please try again.',
      buttons: [],
    });
    await page.locator('.cancel-transfer').click();
    await page.locator('.dialog-confirm').click();
    await advance(page, 10);
    assert.deepEqual(await calls(page, 'cancel_transfer'), [{ ip: '10.77.0.11' }]);
    assert.deepEqual(await lastToast(page), { type: 'info', title: 'Cancelling', message: 'Cancelling transfer...', buttons: [] });
    await fire(page, 'transfer_cancelled', {});
    await advance(page, 10);
    assert.deepEqual(await page.locator('.file-card-name').allTextContents(), ['report.pdf', 'clip.mp4'], 'the sender keeps its files');
    assert.equal(await page.locator('.transfer-files').isDisabled(), false);
    await page.closeAll();
  });

  test('a failed send shows its error and drops the transfer; a rejection returns the rows to waiting', async () => {
    const page = await connectedWithFiles(undefined, { send_files: { err: 'No active connection to device' } });
    await page.locator('.transfer-files').click();
    await advance(page, 10);
    assert.deepEqual(await lastToast(page), { type: 'error', title: 'Failed', message: 'Failed to send No active connection to device', buttons: [] });
    assert.equal(await page.locator('.transfer-files').textContent(), 'Transfer Files');
    await setAnswer(page, 'send_files', { ok: null });
    await page.locator('.transfer-files').click();
    await advance(page, 10);
    await fire(page, 'transfer_progress', progress('report.pdf', 30, 300, 1000));
    await fire(page, 'transfer_rejected', {});
    await advance(page, 10);
    assert.deepEqual((await cards(page)).map((c) => [c.pct, c.status]), [['0%', 'Waiting'], ['0%', 'Waiting']]);
    assert.deepEqual(await lastToast(page), { type: 'error', title: 'Rejected', message: 'Transfer request was rejected.', buttons: [] });
    assert.equal(await page.locator('.transfer-files').isDisabled(), false, 'the same files can be sent again');
    await page.closeAll();
  });
});

describe('progress on the cards', () => {
  test('0 % is already active; 100 % shows both sizes, a completed badge and the first duration', async () => {
    const page = await connectedWithFiles(['/home/u/report.pdf', '/home/u/clip.mp4', '/other/report.pdf']);
    await page.locator('.transfer-files').click();
    await advance(page, 10);
    await fire(page, 'transfer_progress', progress('clip.mp4', 0, 0, 1000));
    await fire(page, 'transfer_progress', progress('report.pdf', 10, 100, 1000));
    await advance(page, 65000);
    await fire(page, 'transfer_progress', progress('report.pdf', 100, 1000, 1000));
    await advance(page, 5000);
    await fire(page, 'transfer_progress', progress('report.pdf', 100, 1000, 1000));
    await advance(page, 10);
    const [report, clip, sameName] = await cards(page);
    assert.deepEqual(report, { name: 'report.pdf', size: '1000 Bytes / 1000 Bytes', pct: '100%', status: 'Completed', done: 'true', duration: '1m 5s', active: 'false', bar: '100%' });
    assert.deepEqual(clip, { name: 'clip.mp4', size: '0 Bytes / 1000 Bytes', pct: '0%', status: 'Sending', done: 'false', duration: '0s', active: 'true', bar: '0%' });
    assert.deepEqual(sameName, report, 'two files of one name share one row');
    await page.closeAll();
  });

  test('completion empties the list and keeps the connection; a desktop note only while away', async () => {
    const page = await connectedWithFiles(['/home/u/report.pdf']);
    await page.locator('.transfer-files').click();
    await advance(page, 10);
    await setFocus(page, false);
    await fire(page, 'transfer_progress', progress('report.pdf', 100, 1000, 1000));
    await fire(page, 'transfer_complete', {});
    await advance(page, 10);
    assert.equal(await screen(page), 'send');
    assert.equal(await page.locator('.file-card').count(), 0);
    assert.equal(await page.locator('.select-files').isDisabled(), false);
    assert.ok((await desktopBodies(page)).includes('Transfer complete:'));
    await page.closeAll();
  });
});

describe('cancel and disconnect', () => {
  test('Cancel Transfer asks first; declining only closes the dialog', async () => {
    const page = await connectedWithFiles(['/home/u/report.pdf']);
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
    const page = await openMain(browser, server);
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
    const page = await connectedWithFiles(['/home/u/report.pdf']);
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
    const page = await connectedWithFiles(['/home/u/report.pdf']);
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

  test('the settings switch turns the window listeners off and on', async () => {
    const page = await connectedWithFiles(['/home/u/report.pdf'], { 'plugin:window|is_focused': { ok: false } });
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
    const page = await openMain(browser, server, { storage: { 'show-floating-window': 'false' }, answers: { 'plugin:window|is_focused': { ok: false } } });
    await fire(page, 'transfer_requested', offer());
    await advance(page, 10);
    await toastButton(page, 'Accept').click();
    await fire(page, 'window:focus-changed', false);
    await advance(page, 10);
    assert.deepEqual(await floatingCalls(page), []);
    await page.closeAll();
  });
});
