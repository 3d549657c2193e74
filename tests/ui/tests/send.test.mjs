// The send screen's ways in: files dropped on the window (reported by the
// shell with their paths) and the file picker; the icon and phone rules of the
// transfer screens.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { advance, importUiModule } from '../lib/harness.mjs';
import { calls, connectTo, device, fire, lastToast, listDevices, mainWindowSuite } from '../lib/mainPage.mjs';

const { open } = mainWindowSuite();

const names = (page) => page.locator('.file-card-name').allTextContents();
const sizes = (page) => page.locator('.file-card-size').allTextContents();

/** Connected to Alpha; get_file_size answers by path from SIZES (a missing path fails). */
async function sendScreen(sizesByPath) {
  const page = await open();
  await page.evaluate((table) => {
    const original = window.__QUILLET_INTERNALS__.invoke;
    window.__QUILLET_INTERNALS__.invoke = (cmd, args) => {
      if (cmd !== 'get_file_size') return original(cmd, args);
      window.__stub.calls.push({ cmd, args });
      return args.path in table ? Promise.resolve(table[args.path]) : Promise.reject('FILE_NOT_FOUND');
    };
  }, sizesByPath);
  await listDevices(page, [device({})]);
  await connectTo(page, 'Alpha');
  await advance(page, 50); // the screen subscribes to drag events after its first frame
  return page;
}
const drop = async (page, paths) => {
  await fire(page, 'webview:drag-drop', { type: 'drop', paths });
  await advance(page, 50);
};

describe('dropped files', () => {
  test('already selected files are not added again: same path, or same name and size', async () => {
    const page = await sendScreen({ 'C:\\data\\report.pdf': 1536, '/mnt/b/report.pdf': 1536, '/mnt/c/report.pdf': 2048, '/x/new.txt': 5 });
    await drop(page, ['C:\\data\\report.pdf']);
    assert.deepEqual(await names(page), ['report.pdf']);
    assert.deepEqual(await sizes(page), ['1.5 KB']);
    await drop(page, ['C:\\data\\report.pdf', '/mnt/b/report.pdf', '/mnt/c/report.pdf', '/x/new.txt']);
    assert.deepEqual(await names(page), ['report.pdf', 'report.pdf', 'new.txt'], 'only the other size and the new file');
    assert.deepEqual(await sizes(page), ['1.5 KB', '2 KB', '5 Bytes']);
    await page.closeAll();
  });

  test('a file whose size cannot be read is added at 0 Bytes with an empty bar', async () => {
    const page = await sendScreen({});
    await drop(page, ['/gone/ghost.bin']);
    assert.deepEqual(await sizes(page), ['0 Bytes']);
    assert.equal(await page.locator('.file-card-fill').evaluate((e) => e.style.width), '0%');
    await page.closeAll();
  });

  test('the overlay follows the drag; while a request is pending nothing shows and nothing is added', async () => {
    const page = await sendScreen({ '/x/a.txt': 1, '/x/b.txt': 2 });
    await fire(page, 'webview:drag-drop', { type: 'over', paths: [] });
    await advance(page, 20);
    assert.equal(await page.locator('.drag-overlay').count(), 1);
    assert.equal(await page.locator('.drag-overlay').textContent(), 'Drop files to transfer');
    await fire(page, 'webview:drag-drop', { type: 'leave', paths: [] });
    await advance(page, 20);
    assert.equal(await page.locator('.drag-overlay').count(), 0);

    await drop(page, ['/x/a.txt']);
    await page.locator('.transfer-files').click();
    await advance(page, 20);
    await fire(page, 'webview:drag-drop', { type: 'over', paths: [] });
    await advance(page, 20);
    assert.equal(await page.locator('.drag-overlay').count(), 0);
    await drop(page, ['/x/b.txt']);
    assert.deepEqual(await names(page), ['a.txt']);
    await page.closeAll();
  });
});

describe('file picker', () => {
  test('with no file selected Transfer is disabled and Select Files opens the picker for several files', async () => {
    const page = await sendScreen({ '/home/u/a.txt': 10 });
    assert.equal(await page.locator('.transfer-files').isDisabled(), true);
    await page.evaluate(() => (window.__stub.answers['plugin:dialog|open'] = { ok: ['/home/u/a.txt'] }));
    await page.locator('.select-files').click();
    await advance(page, 20);
    assert.deepEqual(await calls(page, 'plugin:dialog|open'), [{ options: { multiple: true, title: 'Select files to send' } }]);
    assert.deepEqual(await names(page), ['a.txt']);
    // Picked files are appended without the duplicate test of drops.
    await page.locator('.add-more').click();
    await advance(page, 20);
    assert.deepEqual(await names(page), ['a.txt', 'a.txt']);
    await page.locator('.file-card-remove').first().click();
    await page.locator('.clear-all').click();
    await advance(page, 20);
    assert.equal(await page.locator('.send-drop-zone').count(), 1);
    await page.closeAll();
  });

  test('a failing picker is reported; a cancelled one changes nothing', async () => {
    const page = await sendScreen({});
    await page.evaluate(() => (window.__stub.answers['plugin:dialog|open'] = { ok: null }));
    await page.locator('.select-files').click();
    await advance(page, 20);
    assert.equal(await page.locator('.file-card').count(), 0);
    await page.evaluate(() => (window.__stub.answers['plugin:dialog|open'] = { err: 'dialog refused' }));
    await page.locator('.select-files').click();
    await advance(page, 20);
    const t = await lastToast(page);
    assert.deepEqual([t.type, t.title, t.message], ['error', 'Error', 'File selection failed: dialog refused']);
    await page.closeAll();
  });
});

describe('icons of the transfer screens', async () => {
  const { fileKind } = await importUiModule('components/fileKind.ts');
  const { isPhoneName } = await importUiModule('components/isPhoneName.ts');
  const kinds = [
    ['IMG.JPEG', 'image'],
    ['a.b.webp', 'image'],
    ['clip.mkv', 'video'],
    ['song.ogg', 'audio'],
    ['backup.tar.gz', 'archive'],
    ['x.7z', 'archive'],
    ['main.ts', 'code'],
    ['zip', 'archive'],
    ['README', 'file'],
    ['report.pdf', 'file'],
    ['trailing.', 'file'],
  ];
  for (const [name, want] of kinds) test(`${name} -> ${want}`, () => assert.equal(fileKind(name), want));
  test('phone names', () => {
    assert.deepEqual(['iPhone 15', 'My Mobile', 'ANDROID tab', 'Desk', '', null].map(isPhoneName), [true, true, true, false, false, false]);
  });
});
