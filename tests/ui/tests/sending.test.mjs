// Sending from the main window: the request with its 45-second wait, and the
// progress on the file cards.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { advance } from '../lib/harness.mjs';
import { calls, cards, connectedWithFiles, desktopBodies, device, fire, lastToast, mainWindowSuite, progress, screen, setAnswer, setFocus, toasts } from '../lib/mainPage.mjs';

const { open } = mainWindowSuite();

describe('sending', () => {
  test('Transfer sends the paths with a fresh id and waits for the answer with a spinner', async () => {
    const page = await connectedWithFiles(open);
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
    const page = await connectedWithFiles(open);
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
    const page = await connectedWithFiles(open, undefined, { send_files: { err: 'No active connection to device' } });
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
    const page = await connectedWithFiles(open, ['/home/u/report.pdf', '/home/u/clip.mp4', '/other/report.pdf']);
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
    const page = await connectedWithFiles(open, ['/home/u/report.pdf']);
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
