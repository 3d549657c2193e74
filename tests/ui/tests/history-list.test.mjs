// The history screen's list rules on their own: reading timestamps, naming the
// peer, the date range, the search, the sort, the resend targets, file kinds
// and status words.

import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { importUiModule } from '../lib/harness.mjs';

let list, stamp, targets, kind, status;
before(async () => {
  [list, stamp, targets, kind, status] = await Promise.all([
    importUiModule('screens/history/transferList.ts'),
    importUiModule('screens/history/timestamp.ts'),
    importUiModule('screens/history/resendTargets.ts'),
    importUiModule('screens/history/fileKind.ts'),
    importUiModule('screens/history/statusLabel.ts'),
  ]);
});

const NOW = new Date(2026, 0, 5, 11, 0);
const local = (...parts) => new Date(...parts).getTime();

/** A recorded transfer with the fields a test does not care about filled in. */
const transfer = (over) => ({
  id: 'x',
  target_device: 'Peer',
  direction: 'Sent',
  timestamp: 'Dec 11, 01:44 PM',
  total_files: 1,
  status: 'Completed',
  device_ip: null,
  device_mac: null,
  device_name: null,
  total_size: 0,
  first_filename: null,
  ...over,
});
const OPTIONS = { query: '', scope: 'all', sortKey: 'date', sortOrder: 'desc', dateFrom: '', dateTo: '' };
const ids = (transfers, options, devices = []) =>
  list.visibleTransfers(transfers, { ...OPTIONS, ...options }, devices, 'Nearby Device', NOW).map((t) => t.id);

describe('timestamps', () => {
  test('the stored year-less form is read in the current year, local time; other texts as they stand or 0', () => {
    const rows = [
      ['Dec 11, 01:44 PM', local(2026, 11, 11, 13, 44)],
      ['Dec  1, 12:10 AM', local(2026, 11, 1, 0, 10)],
      ['Jan  5, 12:00 PM', local(2026, 0, 5, 12, 0)],
      ['sep 30, 09:05 am', local(2026, 8, 30, 9, 5)],
      ['Mar 4, 17:30', local(2026, 2, 4, 17, 30)],
      ['2025-03-04T10:00:00', local(2025, 2, 4, 10, 0)],
      ['Dec 11, 2024 01:44 PM', local(2024, 11, 11, 13, 44)],
      ['', 0],
      [null, 0],
      [undefined, 0],
      ['yesterday', 0],
      ['Foo 11, 01:44 PM', 0],
      ['Dec 11, 13:44 PM', 0],
      ['Dec 11, 01:61 PM', 0],
      ['Dec 11 01:44', local(2026, 11, 11, 1, 44)],
      ['2025-13-45', 0],
    ];
    for (const [text, want] of rows) assert.equal(stamp.timeValue(text, NOW), want, JSON.stringify(text));
  });

  test('a day of the date inputs spans midnight to its last millisecond', () => {
    assert.equal(stamp.dayStart('2026-12-10'), local(2026, 11, 10, 0, 0, 0, 0));
    assert.equal(stamp.dayEnd('2026-12-10'), local(2026, 11, 10, 23, 59, 59, 999));
    assert.equal(stamp.dayStart(''), null);
    assert.equal(stamp.dayEnd('10/12/2026'), null);
  });
});

describe('peer names', () => {
  const devices = [
    { id: 'dev-1', name: 'Laptop', ip: '10.0.0.5' },
    { id: '10.0.0.9', name: '', ip: '10.0.0.8' },
    { id: 'fe80::7', name: 'Phone', ip: '10.0.0.7' },
  ];
  test('a name stands; an address is named by a listed device, else it is a nearby device', () => {
    const rows = [
      ['Workstation', 'Workstation'],
      ['', 'Nearby Device'],
      [null, 'Nearby Device'],
      ['10.0.0.5', 'Laptop'],
      [' 10.0.0.5 ', 'Nearby Device'],
      ['10.0.0.9', 'Nearby Device'],
      ['10.0.0.99', 'Nearby Device'],
      ['fe80::7', 'Phone'],
      ['host:8080', 'Nearby Device'],
      ['1234.0.0.1', '1234.0.0.1'],
    ];
    for (const [target, want] of rows) assert.equal(list.displayName(target, devices, 'Nearby Device'), want, JSON.stringify(target));
  });

  test('direction: "sent" in any case is sent, everything else received; no files means not expandable', () => {
    for (const [direction, sent] of [['Sent', true], ['SENT', true], ['sent', true], ['Received', false], ['Unknown', false], ['', false]]) {
      assert.equal(list.isSent({ direction }), sent, direction);
    }
    assert.equal(list.isExpandable({ total_files: 0 }), false);
    assert.equal(list.isExpandable({}), false);
    assert.equal(list.isExpandable({ total_files: 2 }), true);
  });
});

describe('visible list', () => {
  test('date order: later first in "desc" whatever order the history gave; equal times by id, reversed too', () => {
    const transfers = [
      transfer({ id: 'a', timestamp: 'Dec 11, 09:00 AM' }),
      transfer({ id: 'c', timestamp: 'Dec 11, 01:44 PM' }),
      transfer({ id: 'b', timestamp: 'Dec 11, 01:44 PM' }),
      transfer({ id: 'd', timestamp: 'Nov 30, 11:59 PM' }),
      transfer({ id: 'e', timestamp: 'Dec 11, 12:10 AM' }),
    ];
    assert.deepEqual(ids(transfers, {}), ['c', 'b', 'a', 'e', 'd']);
    assert.deepEqual(ids(transfers, { sortOrder: 'asc' }), ['d', 'e', 'a', 'b', 'c']);
  });

  test('the other sort keys, absent values counting as empty or 0', () => {
    const transfers = [
      transfer({ id: 'a', total_size: 300, first_filename: 'b.txt', device_mac: 'AA:01', device_ip: '10.0.0.9' }),
      transfer({ id: 'b', total_size: null, first_filename: 'A.txt', device_mac: null, device_ip: null, target_device: '10.0.0.10' }),
      transfer({ id: 'c', total_size: 20, first_filename: null, device_mac: 'aa:00', device_ip: '10.0.0.1' }),
    ];
    const rows = [
      ['filesize', ['b', 'c', 'a']],
      ['filename', ['c', 'b', 'a']],
      ['mac', ['b', 'c', 'a']],
      ['ip', ['c', 'b', 'a']],
    ];
    for (const [sortKey, asc] of rows) {
      assert.deepEqual(ids(transfers, { sortKey, sortOrder: 'asc' }), asc, sortKey);
      assert.deepEqual(ids(transfers, { sortKey, sortOrder: 'desc' }), [...asc].reverse(), `${sortKey} desc`);
    }
  });

  test('the date range keeps days from midnight to the last millisecond; unreadable times always pass', () => {
    const transfers = [
      transfer({ id: 'dec11', timestamp: 'Dec 11, 01:44 PM' }),
      transfer({ id: 'dec10', timestamp: 'Dec 10, 11:59 PM' }),
      transfer({ id: 'nov30', timestamp: 'Nov 30, 11:59 PM' }),
      transfer({ id: 'none', timestamp: '' }),
      transfer({ id: 'junk', timestamp: 'soon' }),
    ];
    const rows = [
      [{ dateFrom: '2026-12-01', dateTo: '2026-12-31' }, ['dec11', 'dec10', 'none', 'junk']],
      [{ dateFrom: '2026-12-01', dateTo: '2026-12-10' }, ['dec10', 'none', 'junk']],
      [{ dateFrom: '2026-12-11' }, ['dec11', 'none', 'junk']],
      [{ dateTo: '2026-11-30' }, ['nov30', 'none', 'junk']],
      [{ dateFrom: '2025-12-01', dateTo: '2025-12-31' }, ['none', 'junk']],
    ];
    for (const [range, want] of rows) assert.deepEqual(ids(transfers, range), want, JSON.stringify(range));
  });

  test('search by scope: names, addresses and MACs, with the device list filling gaps', () => {
    const devices = [
      { id: 'p1', name: 'Phone', ip: '10.0.0.7', mac: 'DE:AD:BE:EF:00:01' },
      { id: 'p2', name: 'Desk', ip: '10.0.0.8', mac: 'Unknown MAC' },
    ];
    const transfers = [
      // A peer the history knew only by its address, written as its name too.
      transfer({ id: 'addr', target_device: '10.0.0.50', device_name: '10.0.0.50', device_ip: '10.0.0.50' }),
      // An address the device list does not know: titled Nearby Device.
      transfer({ id: 'nearby', target_device: '10.0.0.51', device_name: '' }),
      transfer({ id: 'named', target_device: 'Phone', device_name: 'Phone', device_mac: 'AA:BB:CC:00:11:22' }),
      // Found through the device list by its name: its address and MAC come from there.
      transfer({ id: 'listed', target_device: 'Desk', device_name: 'Desk' }),
      transfer({ id: 'viaip', target_device: 'Tablet', device_name: 'Tablet', device_ip: '10.0.0.7' }),
    ];
    const rows = [
      ['name', 'nearby device', ['nearby']],
      ['name', '10.0.0.50', ['addr']],
      ['name', '  PHONE ', ['named']],
      ['ip', '10.0.0.51', ['nearby']],
      ['ip', '10.0.0.8', ['listed']],
      // "Phone" is a listed device: its address counts for the transfer with it.
      ['ip', '10.0.0.7', ['viaip', 'named']],
      ['mac', 'aa:bb', ['named']],
      ['mac', 'de:ad', ['viaip']],
      ['mac', 'unknown', ['listed']],
      ['all', 'tablet', ['viaip']],
      ['all', '10.0.0.5', ['nearby', 'addr']],
      ['all', '   ', ['viaip', 'nearby', 'named', 'listed', 'addr']],
      ['ip', 'phone', []],
    ];
    for (const [scope, query, want] of rows) {
      assert.deepEqual(ids(transfers, { scope, query, sortKey: 'filename', sortOrder: 'desc' }, devices), want, `${scope} ${query}`);
    }
  });
});

describe('resend targets', () => {
  test('this device and second entries of one peer are left out; order is kept', () => {
    const devices = [
      { id: 'a', name: 'Laptop', ip: '10.0.0.5', mac: 'Unknown MAC' },
      null,
      { id: 'self', name: '  my-pc ', ip: '10.0.0.2', mac: 'Unknown MAC' },
      { id: 'b', name: 'Phone', ip: '10.0.0.7', mac: 'Unknown MAC' },
      { id: 'a2', name: 'laptop ', ip: '10.0.0.55', mac: 'Unknown MAC' },
      { id: 'c', name: 'Tablet', ip: '10.0.0.7', mac: 'Unknown MAC' },
      { id: 'd', name: 'Other', ip: '10.0.0.9', mac: 'Unknown MAC' },
    ];
    assert.deepEqual(targets.resendTargets(devices, 'MY-PC').map((d) => d.id), ['a', 'b', 'd']);
    // Without a local name nothing is taken for this device.
    assert.deepEqual(targets.resendTargets(devices, '').map((d) => d.id), ['a', 'self', 'b', 'd']);
  });
});

describe('labels', () => {
  test('file kinds by the ending of the name, in any case', () => {
    const rows = [
      ['report.PDF', 'pdf'],
      ['a.b.jpeg', 'image'],
      ['clip.mkv', 'video'],
      ['song.Ogg', 'audio'],
      ['backup.tar.gz', 'archive'],
      ['bundle.7z', 'archive'],
      ['index.html', 'code'],
      ['notes.txt', 'file'],
      ['README', 'file'],
      ['trailing.', 'file'],
      ['', 'file'],
    ];
    for (const [name, want] of rows) assert.equal(kind.fileKind(name), want, name);
  });

  test('status words come from the dictionary, Success without its "!"; other statuses as they stand', () => {
    const dict = { status_success: 'Success!', status_failed: 'Failed', status_cancelled: 'Cancelled', status_completed: 'Completed' };
    const t = (key, text) => dict[key] ?? text;
    const rows = [
      ['Success', 'Success'],
      ['Failed', 'Failed'],
      ['Cancelled', 'Cancelled'],
      ['Completed', 'Completed'],
      ['success', 'success'],
      ['Unknown', 'Unknown'],
    ];
    for (const [s, want] of rows) assert.equal(status.statusLabel(s, t), want, s);
    assert.equal(status.statusLabel('Success', (k, text) => (k === 'status_success' ? '¡Éxito!' : text)), '¡Éxito');
  });
});
