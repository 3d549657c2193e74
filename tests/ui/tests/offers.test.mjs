// Files coming in: offers from peers, and files handed over by other programs
// with the lobby in which they wait.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { advance } from '../lib/harness.mjs';
import { ALPHA, calls, cards, connectTo, connectedWithFiles, desktopBodies, device, fire, lastToast, listDevices, mainWindowSuite, offer, progress, screen, toastButton, toasts } from '../lib/mainPage.mjs';

const { open } = mainWindowSuite();

describe('offers from peers', () => {
  test('a prompt with Accept and Reject; Accept opens the receive screen with a waiting row per file', async () => {
    const page = await open();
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
    const page = await open({ storage: { 'quillet-autoaccept': 'true' } });
    await fire(page, 'transfer_requested', offer());
    await advance(page, 10);
    assert.equal((await toasts(page)).filter((t) => t.type === 'request').length, 0);
    assert.deepEqual(await desktopBodies(page), ['Alpha is sending files.']);
    assert.deepEqual(await calls(page, 'accept_transfer'), [{ ip: '10.77.0.11' }]);
    assert.equal(await screen(page), 'receive');
    await page.closeAll();
  });

  test('an offer while a transfer runs is refused at once with the busy warning', async () => {
    const page = await open({ storage: { 'quillet-autoaccept': 'true' } });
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
    const page = await open({ answers: { accept_transfer: { err: 'No pending transfer' } } });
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
    const page = await open();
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
    const page = await connectedWithFiles(open, ['/home/u/report.pdf']);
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
    const page = await open({ answers: { get_initial_shared_files: { ok: ['/d/a.txt'] } } });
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
