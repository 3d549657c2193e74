// The history screen on its own page, with the program's history answered by
// the stub: loading, the filters, paging, opening a transfer, revealing a
// file, deleting, clearing and resending.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { advance, fixtureSuite, openFixture } from '../lib/harness.mjs';

const suite = fixtureSuite('screens.tsx');

/** A recorded transfer; the fields a test does not name are those of a plain send of two files. */
const T = (id, over = {}) => ({
  id,
  target_device: 'Laptop',
  direction: 'Sent',
  timestamp: 'Dec 11, 01:44 PM',
  total_files: 2,
  status: 'Completed',
  device_ip: '10.0.0.5',
  device_mac: null,
  device_name: 'Laptop',
  total_size: 2048,
  first_filename: 'a.txt',
  ...over,
});
const F = (id, over = {}) => ({
  id,
  transfer_id: 't',
  filename: `${id}.txt`,
  size: 1536,
  status: 'Success',
  path: `/home/u/Downloads/Quillet/${id}.txt`,
  duration: '2s',
  ...over,
});
const DEVICES = [
  { id: 'd-lap', name: 'Laptop', platform: 'Desktop', ip: '10.0.0.5', port: 45821, os: 'linux', mac: 'Unknown MAC' },
  { id: 'd-phone', name: 'Phone', platform: 'Mobile', ip: '10.0.0.7', port: 45821, os: 'android', mac: 'Unknown MAC' },
];

async function history(answers = {}, props = {}, options = {}) {
  const page = await openFixture(suite, {
    ...options,
    answers: { get_history_sessions: { ok: [] }, get_nearby_devices: { ok: [] }, get_session_files: { ok: [] }, ...answers },
  });
  await page.evaluate((p) => window.__fx.mount('history', p), props);
  await advance(page, 50);
  return page;
}

/**
 * The screen mounted afresh on the same page: earlier notifications run out,
 * the program answers anew and earlier calls are forgotten.
 */
async function again(page, answers, props = {}) {
  await advance(page, 6000);
  await page.evaluate(
    ([a, p]) => {
      window.__stub.answers = a;
      window.__stub.calls.splice(0);
      window.__fx.log.splice(0);
      window.__fx.mount('history', p);
    },
    [{ get_history_sessions: { ok: [] }, get_nearby_devices: { ok: [] }, get_session_files: { ok: [] }, ...answers }, props],
  );
  await advance(page, 50);
}

const cards = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('.history-card')].map((c) => ({
      id: c.dataset.id,
      title: c.querySelector('.history-card-title-text').textContent.replace(/\s+/g, ' ').trim(),
      badge: c.querySelector('.history-badge')?.textContent ?? null,
      sub: c.querySelector('.history-card-sub').textContent,
    })),
  );
const ids = async (page) => (await cards(page)).map((c) => c.id);
const toasts = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('.notification-toast')].map((el) => [
      el.className.match(/notification-(\w+)$/)?.[1] ?? el.className,
      el.querySelector('.notification-title')?.textContent,
      el.querySelector('.notification-message')?.textContent ?? null,
    ]),
  );
const alertShown = (page) =>
  page.evaluate(() => {
    const a = document.querySelector('.alert-dialog');
    return a ? [a.querySelector('.dialog-title').textContent, [...a.querySelectorAll('.message-line')].map((l) => l.textContent)] : null;
  });
const callsOf = (page, cmd) => page.evaluate((c) => window.__stub.callsOf(c).map((x) => x.args), cmd);
const answer = (page, cmd, value) => page.evaluate(([c, v]) => (window.__stub.answers[c] = v), [cmd, value]);
const card = (page, id) => page.locator(`.history-card[data-id="${id}"]`);
const emptyText = (page) => page.locator('.history-empty').textContent();

describe('loading', () => {
  test('cards in date order with their titles, counts and times; peer texts stay text', async () => {
    const page = await history(
      {
        get_history_sessions: {
          ok: [
            T('morning', { timestamp: 'Dec 11, 09:00 AM', direction: 'received', target_device: 'Phone', total_files: 1 }),
            T('nearby', { target_device: '10.0.0.99', device_name: '', timestamp: 'Nov  2, 10:00 AM' }),
            T('afternoon', { timestamp: 'Dec 11, 01:44 PM', status: 'Cancelled', direction: 'SENT', total_files: 3 }),
            T('named', { target_device: '10.0.0.7', timestamp: 'Dec 12, 08:00 AM', direction: 'Unknown', total_files: 0 }),
            T('markup', { target_device: '<b id="pwn">Mallory</b>', timestamp: 'Jan  1, 08:00 AM' }),
          ],
        },
        get_nearby_devices: { ok: DEVICES },
      },
      {},
    );
    assert.deepEqual(await cards(page), [
      { id: 'named', title: 'Received from Phone', badge: null, sub: '0 files • Dec 12, 08:00 AM' },
      { id: 'afternoon', title: 'Sent to Laptop', badge: 'Cancelled', sub: '3 files • Dec 11, 01:44 PM' },
      { id: 'morning', title: 'Received from Phone', badge: null, sub: '1 file • Dec 11, 09:00 AM' },
      { id: 'nearby', title: 'Sent to Nearby Device', badge: null, sub: '2 files • Nov  2, 10:00 AM' },
      { id: 'markup', title: 'Sent to <b id="pwn">Mallory</b>', badge: null, sub: '2 files • Jan  1, 08:00 AM' },
    ]);
    assert.equal(await page.locator('#pwn').count(), 0);
    // Arrows: up for sent, down for received.
    assert.deepEqual(
      await page.evaluate(() => [...document.querySelectorAll('.history-direction')].map((d) => d.classList[1])),
      ['received', 'sent', 'received', 'sent', 'sent'],
    );
    assert.equal(await page.locator('.history-empty').count(), 0);
    await page.closeAll();
  });

  test('the refresh button turns while loading; a failed load empties the list and is written to the console', async () => {
    const page = await history({ get_history_sessions: { hang: true } });
    const refresh = page.locator('.history-refresh');
    assert.equal(await refresh.isDisabled(), true);
    assert.equal(await refresh.locator('.spin').count(), 1);
    await page.closeAll();

    const failing = await history({ get_history_sessions: { err: 'database is locked' } });
    assert.equal(await emptyText(failing), 'No transfer history found yet.');
    assert.ok(failing.consoleLines.includes('Failed to fetch history: database is locked'), failing.consoleLines.join('\n'));
    assert.deepEqual(await toasts(failing), []);
    assert.equal(await failing.locator('.history-refresh').isDisabled(), false);
    // A refresh that succeeds brings the list.
    await answer(failing, 'get_history_sessions', { ok: [T('a')] });
    await failing.locator('.history-refresh').click();
    await advance(failing, 20);
    assert.deepEqual(await ids(failing), ['a']);
    await failing.closeAll();
  });

  test('pages of 20 with Load More; narrowing the search keeps the pages', async () => {
    const many = Array.from({ length: 45 }, (_, i) =>
      T(`t${String(i).padStart(2, '0')}`, { device_name: i % 3 === 0 ? 'Tablet' : 'Laptop', timestamp: `Dec ${String(1 + (i % 28)).padStart(2, ' ')}, 10:${String(i).padStart(2, '0')} AM` }),
    );
    const page = await history({ get_history_sessions: { ok: many } });
    const more = page.locator('.divider-button button');
    const state = async () => [(await ids(page)).length, await more.count()];
    assert.deepEqual(await state(), [20, 1]);
    assert.equal(await more.innerText(), 'Load More');
    await more.click();
    await advance(page, 20);
    assert.deepEqual(await state(), [40, 1]);
    await more.click();
    await advance(page, 20);
    assert.deepEqual(await state(), [45, 0]);

    await page.locator('.history-search-input').fill('laptop');
    await advance(page, 20);
    assert.deepEqual(await state(), [30, 0]);
    await page.locator('.history-clear-search').click();
    await advance(page, 20);
    assert.deepEqual(await state(), [45, 0]);
    await page.closeAll();
  });
});

describe('filters', () => {
  const LIST = [
    T('a', { target_device: 'Laptop', device_ip: '10.0.0.5', total_size: 10, timestamp: 'Dec 11, 01:44 PM' }),
    T('b', { target_device: 'Phone', device_name: 'Phone', device_ip: '10.0.0.7', total_size: 30, timestamp: 'Dec  9, 01:44 PM' }),
    T('c', { target_device: 'Desk', device_name: 'Desk', device_ip: '10.0.0.75', total_size: 20, timestamp: 'Dec 10, 01:44 PM' }),
  ];

  test('search with a scope, the clear crosses, and the text shown when nothing passes', async () => {
    const page = await history({ get_history_sessions: { ok: LIST } });
    assert.equal(await page.locator('.history-clear-search').count(), 0);
    await page.locator('.history-search-input').fill('10.0.0.7');
    await advance(page, 20);
    assert.deepEqual(await ids(page), ['c', 'b']);

    await page.locator('.history-scope-button').click();
    await advance(page, 20);
    assert.deepEqual(await page.locator('.history-menu-scope .history-menu-item').allInnerTexts(), ['All', 'Device Name', 'Device IP', 'Device MAC']);
    assert.equal(await page.locator('.history-menu-scope .current').innerText(), 'All');
    await page.locator('.history-menu-scope [data-value="name"]').click();
    await advance(page, 20);
    assert.equal(await page.locator('.history-menu-scope').count(), 0, 'choosing closes the menu');
    assert.equal(await page.locator('.history-scope-label').innerText(), 'Device Name');
    assert.equal(await emptyText(page), 'No matching history records found.');

    await page.locator('.history-clear-search').click();
    await advance(page, 20);
    assert.deepEqual(await ids(page), ['a', 'c', 'b']);
    assert.equal(await page.locator('.history-search-input').inputValue(), '');
    await page.closeAll();
  });

  test('the date range narrows the list and its cross empties both dates', async () => {
    const page = await history({ get_history_sessions: { ok: LIST } }, {}, {});
    assert.equal(await page.locator('.history-clear-dates').count(), 0);
    const year = await page.evaluate(() => new Date().getFullYear());
    await page.locator('.history-date-from').fill(`${year}-12-10`);
    await advance(page, 20);
    assert.deepEqual(await ids(page), ['a', 'c']);
    await page.locator('.history-date-to').fill(`${year}-12-10`);
    await advance(page, 20);
    assert.deepEqual(await ids(page), ['c']);
    await page.locator('.history-clear-dates').click();
    await advance(page, 20);
    assert.deepEqual(await ids(page), ['a', 'c', 'b']);
    assert.deepEqual([await page.locator('.history-date-from').inputValue(), await page.locator('.history-date-to').inputValue()], ['', '']);
    await page.closeAll();
  });

  test('sort order and key; one menu at a time, a press elsewhere closes them', async () => {
    const page = await history({ get_history_sessions: { ok: LIST } });
    const order = page.locator('.history-order-button');
    assert.equal(await order.getAttribute('title'), 'Descending');
    await order.click();
    await advance(page, 20);
    assert.equal(await order.getAttribute('title'), 'Ascending');
    assert.deepEqual(await ids(page), ['b', 'c', 'a']);

    await page.locator('.history-scope-button').click();
    await page.locator('.history-sort-button').click();
    await advance(page, 20);
    assert.deepEqual([await page.locator('.history-menu-scope').count(), await page.locator('.history-menu-sort').count()], [0, 1]);
    assert.deepEqual(await page.locator('.history-menu-sort .history-menu-item').allInnerTexts(), ['Date', 'File Name', 'Device IP', 'MAC Address', 'File Size']);
    await page.locator('.history-menu-sort [data-value="filesize"]').click();
    await advance(page, 20);
    assert.equal(await page.locator('.history-sort-label').innerText(), 'File Size');
    assert.deepEqual(await ids(page), ['a', 'c', 'b']);

    await page.locator('.history-sort-button').click();
    await advance(page, 20);
    assert.equal(await page.locator('.history-menu-sort').count(), 1);
    await page.locator('.history-title').click();
    await advance(page, 20);
    assert.equal(await page.locator('.history-menu-sort').count(), 0);
    await page.closeAll();
  });
});

describe('opening a transfer', () => {
  test('a click loads its files; they show with their details; a second click closes it', async () => {
    const files = [
      F('report', { filename: 'report.pdf', duration: '1m 5s' }),
      F('photo', { filename: '<i>photo</i>.JPG', status: 'Failed', duration: '', size: 0 }),
      F('song', { filename: 'song.mp3', duration: null, status: 'Weird' }),
    ];
    const page = await history({ get_history_sessions: { ok: [T('t1'), T('t0', { total_files: 0 })] }, get_session_files: { hang: true } });
    const head = card(page, 't1').locator('.history-card-head');
    assert.equal(await card(page, 't1').locator('.history-chevron-toggle').getAttribute('title'), 'Expand files');
    await head.click();
    await advance(page, 20);
    assert.deepEqual(await callsOf(page, 'get_session_files'), [{ sessionId: 't1' }]);
    assert.equal(await card(page, 't1').locator('.history-files-loading').innerText(), 'Loading file details...');

    await answer(page, 'get_session_files', { ok: files });
    await head.click();
    await advance(page, 20);
    assert.equal(await card(page, 't1').getAttribute('data-expanded'), 'false', 'closed by the second click');
    await head.click();
    await advance(page, 20);
    assert.equal(await card(page, 't1').locator('.history-chevron-toggle').getAttribute('title'), 'Collapse files');
    const rows = await page.evaluate(() =>
      [...document.querySelectorAll('.history-file')].map((r) => ({
        kind: r.dataset.kind,
        name: r.querySelector('.history-file-name').textContent,
        title: r.querySelector('.history-file-name').title,
        duration: r.querySelector('.history-duration')?.textContent.trim() ?? null,
        size: r.querySelector('.history-file-size').textContent,
        status: [r.querySelector('.history-status').textContent, r.querySelector('.history-status').classList.contains('ok')],
      })),
    );
    assert.deepEqual(rows, [
      { kind: 'pdf', name: 'report.pdf', title: 'report.pdf', duration: '1m 5s', size: '1.5 KB', status: ['Success', true] },
      { kind: 'image', name: '<i>photo</i>.JPG', title: '<i>photo</i>.JPG', duration: null, size: '0 Bytes', status: ['Failed', false] },
      { kind: 'audio', name: 'song.mp3', title: 'song.mp3', duration: null, size: '1.5 KB', status: ['Weird', false] },
    ]);
    assert.equal(await page.locator('.history-file i').count(), 0);
    await page.closeAll();
  });

  test('a transfer without files cannot be opened or resent, but can be deleted', async () => {
    const page = await history({ get_history_sessions: { ok: [T('t0', { total_files: 0 })] } });
    const c = card(page, 't0');
    assert.deepEqual(
      [await c.locator('.history-chevron-toggle').count(), await c.locator('.history-resend').count(), await c.locator('.history-delete').count()],
      [0, 0, 1],
    );
    await c.locator('.history-card-head').click();
    await advance(page, 20);
    assert.deepEqual(await callsOf(page, 'get_session_files'), []);
    assert.equal(await c.getAttribute('data-expanded'), 'false');
    await page.closeAll();
  });

  test('a failed file list is told and the card stays open', async () => {
    const page = await history({ get_history_sessions: { ok: [T('t1')] }, get_session_files: { err: 'no such table: files' } });
    await card(page, 't1').locator('.history-card-head').click();
    await advance(page, 20);
    assert.deepEqual(await toasts(page), [['error', 'Error', 'Failed to load session details.']]);
    assert.equal(await card(page, 't1').getAttribute('data-expanded'), 'true');
    assert.equal(await page.locator('.history-files-loading').count(), 0);
    await page.closeAll();
  });

  test('a new transfer marked for highlighting opens once, by the program\'s first entry', async () => {
    const list = [T('first', { timestamp: 'Jan  1, 08:00 AM' }), T('latest', { timestamp: 'Dec 31, 08:00 AM' })];
    const rows = [
      [list, 'first', null],
      [[T('empty', { total_files: 0 }), ...list], null, null],
      [[], null, 'true'],
    ];
    const page = await history();
    for (const [answerList, open, keyAfter] of rows) {
      await page.evaluate(() => localStorage.setItem('highlight_new_history', 'true'));
      await again(page, { get_history_sessions: { ok: answerList }, get_session_files: { ok: [F('x')] } });
      const expanded = await page.evaluate(() => document.querySelector('.history-card[data-expanded="true"]')?.dataset.id ?? null);
      assert.equal(expanded, open, JSON.stringify(answerList.map((t) => t.id)));
      assert.equal(await page.evaluate(() => localStorage.getItem('highlight_new_history')), keyAfter);
      if (open) assert.equal(await page.locator('.history-file').count(), 1);
    }
    await page.closeAll();
  });
});

describe('revealing a file', () => {
  const rows = [
    // [file, check_file_exists, reveal_file, alert, notification, reveal called]
    ['no path', { path: null }, { ok: true }, { ok: null }, ['Unavailable', ['File location is not available.']], ['error', 'Unavailable', 'File location is not available.'], false],
    ['empty path', { path: '' }, { ok: true }, { ok: null }, ['Unavailable', ['File location is not available.']], ['error', 'Unavailable', 'File location is not available.'], false],
    ['a file that is there', {}, { ok: true }, { ok: null }, null, null, true],
    ['a file that was moved', {}, { ok: false }, { ok: null }, ['Not Found', ['The file has been moved or deleted.', '', '/home/u/Downloads/Quillet/f.txt']], ['error', 'Not Found', 'The file has been moved or deleted.'], false],
    ['gone by the time it is revealed', {}, { ok: true }, { err: 'FILE_NOT_FOUND' }, ['Not Found', ['The file has been moved or deleted.', '', '/home/u/Downloads/Quillet/f.txt']], ['error', 'Not Found', 'The file has been moved or deleted.'], true],
    ['the file manager does not start', {}, { ok: true }, { err: 'No such file or directory (os error 2)' }, ['Could not reveal file:', ['Could not reveal file: No such file or directory (os error 2)']], ['error', 'Error', 'Could not reveal file: No such file or directory (os error 2)'], true],
    ['the check itself fails', {}, { err: 'permission denied' }, { ok: null }, ['Could not reveal file:', ['Could not reveal file: permission denied']], ['error', 'Error', 'Could not reveal file: permission denied'], false],
  ];
  test('outcomes: alert, notification, and what reaches the program', async () => {
    const page = await history();
    for (const [name, file, exists, reveal, alertWant, toastWant, revealed] of rows) {
      const record = F('f', file);
      await again(page, {
        get_history_sessions: { ok: [T('t1')] },
        get_session_files: { ok: [record] },
        check_file_exists: exists,
        reveal_file: reveal,
      });
      await card(page, 't1').locator('.history-card-head').click();
      await advance(page, 20);
      await page.locator('.history-reveal').click();
      await advance(page, 20);
      assert.deepEqual(await alertShown(page), alertWant, name);
      assert.deepEqual(await toasts(page), toastWant ? [toastWant] : [], name);
      assert.deepEqual(await callsOf(page, 'reveal_file'), revealed ? [{ path: record.path }] : [], name);
      if (!record.path) assert.deepEqual(await callsOf(page, 'check_file_exists'), [], name);
      if (alertWant) {
        await page.locator('.alert-dialog .dialog-ok').click();
        await advance(page, 20);
        assert.equal(await alertShown(page), null, name);
      }
    }
    await page.closeAll();
  });
});

describe('deleting and clearing', () => {
  test('delete asks first; confirming deletes, reloads and closes the deleted card only', async () => {
    const page = await history({
      get_history_sessions: { ok: [T('a'), T('b', { timestamp: 'Dec 10, 01:44 PM' })] },
      get_session_files: { ok: [F('x')] },
      delete_history_session: { ok: null },
    });
    await card(page, 'a').locator('.history-card-head').click();
    await advance(page, 20);

    // Cancelled: nothing happens.
    await card(page, 'a').locator('.history-delete').click();
    await advance(page, 20);
    assert.equal(await page.locator('.confirm-dialog .dialog-title').innerText(), 'Delete History Item');
    assert.equal(await page.locator('.confirm-dialog .dialog-message').innerText(), 'Are you sure you want to delete this history record?');
    await page.locator('.confirm-dialog .dialog-cancel').click();
    await advance(page, 20);
    assert.equal(await page.locator('.confirm-dialog').count(), 0);
    assert.deepEqual(await callsOf(page, 'delete_history_session'), []);
    assert.equal(await card(page, 'a').getAttribute('data-expanded'), 'true', 'the delete button does not reach the card head');

    // Another transfer: the open one stays open.
    await answer(page, 'get_history_sessions', { ok: [T('a')] });
    await card(page, 'b').locator('.history-delete').click();
    await page.locator('.confirm-dialog .dialog-confirm').click();
    await advance(page, 20);
    assert.deepEqual(await callsOf(page, 'delete_history_session'), [{ sessionId: 'b' }]);
    assert.deepEqual(await ids(page), ['a']);
    assert.equal(await card(page, 'a').getAttribute('data-expanded'), 'true');
    assert.deepEqual(await toasts(page), [['success', 'Deleted', 'History log deleted successfully.']]);

    // The open one: it closes.
    await answer(page, 'get_history_sessions', { ok: [T('a')] });
    await card(page, 'a').locator('.history-delete').click();
    await page.locator('.confirm-dialog .dialog-confirm').click();
    await advance(page, 20);
    assert.equal(await card(page, 'a').getAttribute('data-expanded'), 'false');
    assert.equal((await callsOf(page, 'get_history_sessions')).length, 3);
    await page.closeAll();
  });

  test('a failed deletion is told with the screen\'s own words', async () => {
    const page = await history({ get_history_sessions: { ok: [T('a')] }, delete_history_session: { err: 'database is locked' } });
    await card(page, 'a').locator('.history-delete').click();
    await page.locator('.confirm-dialog .dialog-confirm').click();
    await advance(page, 20);
    assert.deepEqual(await toasts(page), [['error', 'Error', 'Could not delete the history record.']]);
    assert.deepEqual(await ids(page), ['a']);
    await page.closeAll();
  });

  test('clear all asks first and turns while clearing, with the dialog still open', async () => {
    const page = await history({ get_history_sessions: { ok: [T('a')] }, clear_history_sessions: { hang: true } });
    await page.locator('.history-clear').click();
    await advance(page, 20);
    assert.equal(await page.locator('.confirm-dialog .dialog-title').innerText(), 'Clear Transfer History');
    assert.equal(
      await page.locator('.confirm-dialog .dialog-message').innerText(),
      'Are you sure you want to permanently delete all transfer history records? This action cannot be undone.',
    );
    await page.locator('.confirm-dialog .dialog-confirm').click();
    await advance(page, 20);
    assert.equal(await page.locator('.history-clear').isDisabled(), true);
    assert.equal(await page.locator('.history-clear .spin').count(), 1);
    assert.equal(await page.locator('.confirm-dialog').count(), 1);
    await page.closeAll();
  });

  test('clearing empties the list and closes the open card; a failure is told; the dialog closes either way', async () => {
    const page = await history();
    for (const [result, toast, left] of [
      [{ ok: null }, ['success', 'Cleared', 'Transfer history cleared permanently.'], []],
      [{ err: 'disk I/O error' }, ['error', 'Error', 'Could not clear the history.'], ['a']],
    ]) {
      await again(page, { get_history_sessions: { ok: [T('a')] }, get_session_files: { ok: [F('x')] }, clear_history_sessions: result });
      await card(page, 'a').locator('.history-card-head').click();
      await advance(page, 20);
      await page.locator('.history-clear').click();
      if (!result.err) await answer(page, 'get_history_sessions', { ok: [] });
      await page.locator('.confirm-dialog .dialog-confirm').click();
      await advance(page, 20);
      assert.deepEqual(await toasts(page), [toast]);
      assert.deepEqual(await ids(page), left);
      assert.equal(await page.locator('.confirm-dialog').count(), 0);
      assert.equal(await page.locator('.history-clear').isDisabled(), false);
      if (!result.err) {
        assert.equal(await emptyText(page), 'No transfer history found yet.');
        // A history that fills again shows its transfers closed.
        await answer(page, 'get_history_sessions', { ok: [T('a')] });
        await page.locator('.history-refresh').click();
        await advance(page, 20);
        assert.equal(await card(page, 'a').getAttribute('data-expanded'), 'false');
      }
    }
    await page.closeAll();
  });
});

describe('resending', () => {
  const pickerRows = (page) =>
    page.evaluate(() =>
      [...document.querySelectorAll('.resend-device')].map((r) => [
        r.querySelector('.resend-device-name').textContent,
        r.querySelector('.resend-device-sub').textContent,
      ]),
    );

  test('files that lost their path cannot be resent', async () => {
    const page = await history({
      get_history_sessions: { ok: [T('a')] },
      get_session_files: { ok: [F('x', { path: null }), F('y', { path: '' })] },
    });
    await card(page, 'a').locator('.history-resend').click();
    await advance(page, 20);
    assert.deepEqual(await toasts(page), [['error', 'Error', 'Original file path is missing, cannot resend.']]);
    assert.equal(await page.locator('.resend-picker').count(), 0);
    assert.equal(await card(page, 'a').locator('.history-resend').isDisabled(), false);
    await page.closeAll();
  });

  test('the picker offers the given devices without this one and without doubles', async () => {
    const devices = [
      ...DEVICES,
      { id: 'me', name: ' MY-PC ', platform: 'Desktop', ip: '10.0.0.2', port: 45821, os: '', mac: 'Unknown MAC' },
      { id: 'd-lap-2', name: 'laptop', platform: 'Desktop', ip: '10.0.0.55', port: 45821, os: 'linux', mac: 'Unknown MAC' },
      { id: 'd-x', name: '<b>X</b>', platform: 'Desktop', ip: '10.0.0.9', port: 45821, os: '', mac: 'Unknown MAC' },
    ];
    const page = await history(
      { get_history_sessions: { ok: [T('a')] }, get_session_files: { ok: [F('x'), F('y', { path: null }), F('z')] } },
      { devices, localDeviceName: 'my-pc' },
    );
    await card(page, 'a').locator('.history-resend').click();
    await advance(page, 20);
    assert.deepEqual(await pickerRows(page), [
      ['Laptop', 'linux • 10.0.***.***'],
      ['Phone', 'android • 10.0.***.***'],
      ['<b>X</b>', '10.0.***.***'],
    ]);
    assert.equal(await page.locator('.resend-card b.resend-what').innerText(), '2');
    assert.equal(await page.locator('.resend-text').innerText(), 'Choose a target device on your network to resend 2 files.');
    assert.deepEqual(await callsOf(page, 'get_nearby_devices'), [{}], 'only the one at the start');
    assert.deepEqual(await callsOf(page, 'get_device_name'), []);
    // The picker's cross closes it.
    await page.locator('.resend-close').click();
    await advance(page, 20);
    assert.equal(await page.locator('.resend-picker').count(), 0);
    await page.closeAll();
  });

  test('without devices or a name the screen asks the program; the buttons wait while it does', async () => {
    const page = await history({
      get_history_sessions: { ok: [T('a'), T('b', { timestamp: 'Dec  1, 01:00 PM' })] },
      get_session_files: { ok: [F('x')] },
      get_device_name: { ok: 'Phone' },
    });
    await card(page, 'a').locator('.history-card-head').click();
    await advance(page, 20);
    await answer(page, 'get_nearby_devices', { hang: true });
    await page.locator('.history-file-resend').click();
    await advance(page, 20);
    assert.equal(await page.locator('.resend-scanning').innerText(), 'Scanning...');
    assert.equal(await page.locator('.resend-text').innerText(), 'Choose a target device on your network to resend x.txt files.');
    const state = await page.evaluate(() => ({
      fileSpin: !!document.querySelector('.history-file-resend .spin'),
      disabled: [...document.querySelectorAll('.history-resend, .history-delete, .history-file-resend')].map((b) => b.disabled),
      dimmed: [...document.querySelectorAll('.history-resend')].map((b) => b.style.opacity),
    }));
    assert.deepEqual(state, { fileSpin: true, disabled: [true, true, true, true, true], dimmed: ['0.5', '0.5'] });
    assert.deepEqual(await callsOf(page, 'get_device_name'), [{}]);
    await page.closeAll();

    // The answer: this device ("Phone") is left out.
    const p2 = await history({
      get_history_sessions: { ok: [T('a')] },
      get_session_files: { ok: [F('x')] },
      get_device_name: { ok: 'Phone' },
    });
    await answer(p2, 'get_nearby_devices', { ok: DEVICES });
    await card(p2, 'a').locator('.history-resend').click();
    await advance(p2, 20);
    assert.deepEqual(await pickerRows(p2), [['Laptop', 'linux • 10.0.***.***']]);
    assert.equal(await card(p2, 'a').locator('.history-resend').isDisabled(), false, 'free again once the devices are in');
    await p2.closeAll();

    // A failing fetch is told; the picker stays with no device.
    const p3 = await history({ get_history_sessions: { ok: [T('a')] }, get_session_files: { ok: [F('x')] } }, { localDeviceName: 'Me' });
    await answer(p3, 'get_nearby_devices', { err: 'forced update' });
    await card(p3, 'a').locator('.history-resend').click();
    await advance(p3, 20);
    assert.deepEqual(await toasts(p3), [['error', 'Error', 'Failed to fetch devices.']]);
    assert.equal(await p3.locator('.resend-empty').innerText(), 'No devices found nearby.');
    await p3.closeAll();
  });

  test('connecting through the main window\'s handler: the picker waits for it, then closes', async () => {
    const page = await history(
      { get_history_sessions: { ok: [T('a')] }, get_session_files: { ok: [F('x'), F('y')] } },
      { devices: DEVICES, localDeviceName: 'Me', resend: 'hold' },
    );
    await card(page, 'a').locator('.history-resend').click();
    await advance(page, 20);
    await page.locator('.resend-device[data-key="d-phone"] .resend-connect').click();
    await advance(page, 20);
    const state = await page.evaluate(() => ({
      rows: [...document.querySelectorAll('.resend-device')].map((r) => [r.dataset.key, r.classList.contains('connecting'), r.style.opacity]),
      status: document.querySelector('.resend-connecting')?.textContent.trim(),
      buttons: [...document.querySelectorAll('.resend-connect')].map((b) => b.disabled),
      close: document.querySelector('.resend-close').disabled,
    }));
    assert.deepEqual(state, { rows: [['d-lap', false, '0.6'], ['d-phone', true, '']], status: 'Connecting', buttons: [true], close: true });
    // A second pick while connecting does nothing.
    await page.locator('.resend-device[data-key="d-lap"]').click();
    await advance(page, 20);
    assert.deepEqual(await page.evaluate(() => window.__fx.log), [{ resend: ['x', 'y'], device: 'd-phone' }]);
    await page.evaluate(() => window.__fx.release(true));
    await advance(page, 20);
    assert.equal(await page.locator('.resend-picker').count(), 0);
    assert.deepEqual(await toasts(page), []);
    assert.deepEqual(await callsOf(page, 'request_connection'), []);
    await page.closeAll();
  });

  test('connection outcomes', async () => {
    const rows = [
      // [handler, request_connection answer, notifications, request args]
      ['accept', null, [], false],
      ['reject', null, [], false],
      ['fail', null, [['error', 'Error', 'Connection Error: peer went away']], false],
      [undefined, { ok: 'accepted' }, [], true],
      [undefined, { ok: 'busy' }, [['error', 'Rejected', 'Connection was rejected by the device.']], true],
      [undefined, { err: 'timeout' }, [['error', 'Error', 'Connection Error: timeout']], true],
    ];
    const page = await history();
    for (const [resend, reply, want, direct] of rows) {
      const answers = { get_history_sessions: { ok: [T('a')] }, get_session_files: { ok: [F('x')] } };
      if (reply) answers.request_connection = reply;
      await again(page, answers, { devices: DEVICES, localDeviceName: 'Me', resend });
      await card(page, 'a').locator('.history-resend').click();
      await advance(page, 20);
      await page.locator('.resend-device[data-key="d-lap"]').click();
      await advance(page, 20);
      const label = `${resend} ${JSON.stringify(reply)}`;
      assert.deepEqual(await toasts(page), want, label);
      assert.equal(await page.locator('.resend-picker').count(), 0, label);
      assert.deepEqual(
        await callsOf(page, 'request_connection'),
        direct ? [{ ip: '10.0.0.5', port: 45821, name: 'Me', os: 'Windows', mac: 'Desktop MAC' }] : [],
        label,
      );
      if (resend) assert.deepEqual(await page.evaluate(() => window.__fx.log), [{ resend: ['x'], device: 'd-lap' }], label);
    }
    await page.closeAll();
  });
});
