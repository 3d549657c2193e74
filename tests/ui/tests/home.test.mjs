// The home screen: how the native device list becomes the rows shown (merge,
// order, masks, icons), the rows' states while connecting, the scan button and
// the lobby card.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { advance, importUiModule, launchBrowser, startServer } from '../lib/harness.mjs';
import { calls, desktopBodies, device, listDevices, openMain, POLL_MS, rowNames, rows, setAnswer, setFocus } from '../lib/mainPage.mjs';

let browser, server, merge, deviceRows;
before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  merge = await importUiModule('app/deviceMerge.ts');
  deviceRows = (await importUiModule('screens/home/deviceRows.ts')).deviceRows;
});
after(async () => {
  await browser?.close();
  await server?.close();
});

const NOW = 5000;
const entry = (over) => ({ ...device(over), firstSeen: over.firstSeen });

describe('the poll folds the native list into the shown one', () => {
  const cases = [
    {
      name: 'this device is never listed, even when it answers under its own name',
      current: [],
      answer: [device({ id: 'me', name: 'This PC', ip: '10.77.0.1' }), device({})],
      keep: null,
      want: [['Alpha', NOW]],
      found: ['Alpha'],
    },
    {
      name: 'a known device keeps its first-seen time and the list is newest first',
      current: [entry({ id: 'b', name: 'Beta', ip: '10.77.0.12', mac: 'M2', firstSeen: 100 })],
      answer: [device({ id: 'b', name: 'Beta', ip: '10.77.0.12', mac: 'M2' }), device({ id: 'c', name: 'Gamma', ip: '10.77.0.13', mac: 'M3' })],
      keep: null,
      want: [['Gamma', NOW], ['Beta', 100]],
      found: ['Gamma'],
    },
    {
      name: 'two native entries of one peer (same name in other case) fold into one, later fields winning',
      current: [],
      answer: [device({ id: 'x1', name: 'Pixel 7', ip: '10.77.0.20', os: 'Unknown' }), device({ id: 'x2', name: 'pixel 7 ', ip: '10.77.0.21', os: 'Android' })],
      keep: null,
      want: [['pixel 7 ', NOW, '10.77.0.21']],
      found: ['Pixel 7', 'pixel 7 '],
    },
    {
      name: 'placeholder ids and MACs never make two devices one',
      current: [],
      answer: [device({ id: 'unknown', name: 'One', ip: '10.77.0.30', mac: 'Unknown' }), device({ id: 'unknown', name: 'Two', ip: '10.77.0.31', mac: 'Unknown' })],
      keep: null,
      want: [['One', NOW], ['Two', NOW]],
      found: ['One', 'Two'],
    },
    {
      name: 'a connected peer that dropped out of the native list stays',
      current: [entry({ id: 'p', name: 'Peer', ip: '10.77.0.40', firstSeen: 50 }), entry({ id: 'o', name: 'Other', ip: '10.77.0.41', firstSeen: 40 })],
      answer: [device({ id: 'q', name: 'New', ip: '10.77.0.42' })],
      keep: entry({ id: 'p', name: 'Peer', ip: '10.77.0.40', firstSeen: 50 }),
      want: [['New', NOW], ['Peer', 50]],
      found: ['New'],
    },
  ];
  for (const c of cases) {
    test(c.name, () => {
      const { next, found } = merge.mergePoll(c.current, c.answer, 'This PC', c.keep, NOW);
      assert.deepEqual(
        next.map((e) => (c.want[0].length === 3 ? [e.name, e.firstSeen, e.ip] : [e.name, e.firstSeen])),
        c.want,
      );
      assert.deepEqual(found.map((e) => e.name), c.found);
    });
  }

  test('an unchanged neighbourhood leaves the shown list as it is', () => {
    const current = [entry({ id: 'b', name: 'Beta', ip: '10.77.0.12', firstSeen: 200 }), entry({ id: 'a', name: 'Alpha', firstSeen: 100 })];
    const answer = [device({ id: 'a', name: 'Alpha' }), device({ id: 'b', name: 'Beta', ip: '10.77.0.12' })];
    assert.equal(merge.mergePoll(current, answer, 'This PC', null, NOW).next, null);
    // A changed OS is a change.
    const changed = merge.mergePoll(current, [answer[0], { ...answer[1], os: 'Linux' }], 'This PC', null, NOW).next;
    assert.deepEqual(changed.map((e) => [e.name, e.os]), [['Beta', 'Linux'], ['Alpha', 'Windows 11']]);
  });

  test('a manual scan updates in place and appends new devices, removing and sorting nothing', () => {
    const current = [entry({ id: 'a', name: 'Alpha', firstSeen: 100 }), entry({ id: 'b', name: 'Beta', ip: '10.77.0.12', firstSeen: 300 })];
    const got = merge.mergeScan(current, [device({ id: 'c', name: 'Gamma', ip: '10.77.0.13' }), device({ id: 'a', name: 'Alpha', os: 'Linux' }), device({ name: 'This PC', ip: '10.77.0.1' })], 'This PC', NOW);
    assert.deepEqual(got.map((e) => [e.name, e.os, e.firstSeen]), [['Alpha', 'Linux', 100], ['Beta', 'Windows 11', 300], ['Gamma', 'Windows 11', NOW]]);
  });
});

describe('the list folds the rows once more', () => {
  const cases = [
    [
      'same name in another case: one row at the first place, a known MAC and OS survive placeholders',
      [device({ id: '1', name: 'Pixel 7', ip: '10.77.0.2', mac: 'AA:BB:CC:DD:EE:FF', os: 'Android 14' }), device({ id: '9', name: 'Desk', ip: '10.77.0.9' }), device({ id: '2', name: 'pixel 7 ', ip: '10.77.0.3', mac: 'Unknown MAC', os: 'Unknown OS' })],
      [['pixel 7 ', '10.77.0.3', 'AA:BB:CC:DD:EE:FF', 'Android 14'], ['Desk', '10.77.0.9', 'Unknown MAC', 'Windows 11']],
    ],
    [
      'unknown MACs with different ids, names and addresses stay two rows',
      [device({ id: '1', name: 'A', ip: '10.77.0.2', mac: 'Unknown' }), device({ id: '2', name: 'B', ip: '10.77.0.3', mac: 'Unknown' })],
      [['A', '10.77.0.2', 'Unknown', 'Windows 11'], ['B', '10.77.0.3', 'Unknown', 'Windows 11']],
    ],
    [
      'ids "unknown" are compared as they stand here: one row',
      [device({ id: 'unknown', name: 'A', ip: '10.77.0.2', mac: 'M1' }), device({ id: 'unknown', name: 'B', ip: '10.77.0.3', mac: 'M2' })],
      [['B', '10.77.0.3', 'M2', 'Windows 11']],
    ],
    ['a missing list', null, []],
  ];
  for (const [name, input, want] of cases) {
    test(name, () => {
      assert.deepEqual(deviceRows(input).map((d) => [d.name, d.ip, d.mac, d.os]), want);
    });
  }
});

describe('device rows on the page', () => {
  test('masked addresses, MAC and OS badges only where known, phone icons by name, names as text', async () => {
    const evil = '<img src=x onerror="window.__pwned=1">';
    const page = await openMain(browser, server);
    assert.equal(await page.locator('.device-empty').count(), 1, 'empty state before any device');
    await listDevices(page, [
      device({ id: 'a', name: 'Work Android', ip: '192.168.1.23', mac: 'aa:bb:cc:dd:ee:ff', os: 'Android 14' }),
      device({ id: 'b', name: 'Desk', ip: 'fe80::1:2', mac: 'Unknown MAC', os: 'android' }),
      device({ id: 'c', name: evil, ip: '10.0.0', mac: 'AABBCCDDEEFF', os: 'Unknown OS' }),
    ]);
    assert.deepEqual(await rows(page), [
      { name: 'Work Android', ip: '192.168.***.***', mac: 'aa:bb:**:**:**:**', os: 'Android 14', state: 'idle' },
      { name: 'Desk', ip: 'fe80::****:****', mac: null, os: 'android', state: 'idle' },
      { name: evil, ip: '10.0.0', mac: 'AABBC:**:**', os: null, state: 'idle' },
    ]);
    const icons = await page.evaluate(() => [...document.querySelectorAll('.device-row .device-icon svg')].map((s) => s.getAttribute('class')));
    assert.match(icons[0], /smartphone/);
    assert.match(icons[1], /monitor/);
    assert.equal(await page.evaluate(() => document.querySelectorAll('img[src="x"]').length + (window.__pwned ? 1 : 0)), 0);
    assert.equal(await page.locator('.device-name').first().getAttribute('title'), 'Work Android');
    await page.closeAll();
  });

  test('a device found while the window is away raises one desktop notification, on the poll that first lists it', async () => {
    const page = await openMain(browser, server, { focused: false });
    await listDevices(page, [device({ name: 'Alpha' })]);
    await advance(page, POLL_MS);
    await setFocus(page, true);
    await listDevices(page, [device({ name: 'Alpha' }), device({ id: 'b', name: 'Beta', ip: '10.77.0.12', mac: 'M2' })]);
    assert.deepEqual(await desktopBodies(page), ['Device Found: Alpha']);
    assert.deepEqual(await rowNames(page), ['Beta', 'Alpha'], 'newest first');
    await page.closeAll();
  });

  test('while connecting only the selected row reacts; the others are dimmed and ignore the pointer', async () => {
    const page = await openMain(browser, server, { answers: { request_connection: { hang: true } } });
    await listDevices(page, [device({ id: 'a', name: 'Alpha' }), device({ id: 'b', name: 'Beta', ip: '10.77.0.12', mac: 'M2' })]);
    // Newest first, both seen in one poll: the native order stays.
    await page.locator('.device-row', { hasText: 'Beta' }).locator('.device-connect').click();
    await advance(page, 10);
    assert.deepEqual((await rows(page)).map((r) => [r.name, r.state]), [['Alpha', 'locked'], ['Beta', 'waiting']]);
    const waiting = page.locator('.device-row[data-state="waiting"] .device-connect');
    assert.equal(await waiting.textContent(), 'Waiting for Approval...');
    assert.equal(await waiting.isDisabled(), true);
    const locked = await page.evaluate(() => {
      const r = document.querySelector('.device-row[data-state="locked"]');
      const cs = getComputedStyle(r);
      return { pointer: cs.pointerEvents, opacity: cs.opacity, disabled: r.querySelector('button').disabled };
    });
    assert.deepEqual(locked, { pointer: 'none', opacity: '0.45', disabled: true });
    assert.deepEqual(await calls(page, 'request_connection'), [{ ip: '10.77.0.12', port: 45821, name: 'This PC', os: 'Windows', mac: 'Desktop MAC' }]);
    await page.closeAll();
  });

  test('a click selects an idle row; the selected row connects with its primary button', async () => {
    const page = await openMain(browser, server, { answers: { request_connection: { hang: true } } });
    await listDevices(page, [device({ id: 'a', name: 'Alpha' }), device({ id: 'b', name: 'Beta', ip: '10.77.0.12', mac: 'M2' })]);
    await page.locator('.device-row', { hasText: 'Alpha' }).click();
    await advance(page, 10);
    assert.deepEqual((await rows(page)).map((r) => r.state), ['selected', 'idle']);
    assert.match(await page.locator('.device-row[data-state="selected"] .device-connect').getAttribute('class'), /btn-primary/);
    assert.deepEqual(await calls(page, 'request_connection'), [], 'selecting does not connect');
    await page.locator('.device-row[data-state="selected"] .device-connect').click();
    await advance(page, 10);
    assert.equal((await calls(page, 'request_connection')).length, 1);
    await page.closeAll();
  });
});

describe('scan button', () => {
  test('the spinner outlasts the scan by 1.5 s; a second press runs a second scan', async () => {
    const page = await openMain(browser, server, { answers: { scan_devices: { hang: true } } });
    const button = page.locator('.scan-button');
    // Resolve each scan by hand: hold the resolvers in the page.
    await page.evaluate(() => {
      window.__scans = [];
      const original = window.__QUILLET_INTERNALS__.invoke;
      window.__QUILLET_INTERNALS__.invoke = (cmd, args) =>
        cmd === 'scan_devices' ? (window.__stub.calls.push({ cmd, args }), new Promise((ok) => window.__scans.push(ok))) : original(cmd, args);
    });
    await button.click();
    await button.click();
    await advance(page, 10);
    assert.equal((await calls(page, 'scan_devices')).length, 2);
    assert.equal(await button.textContent(), 'Scanning...');
    assert.equal(await button.getAttribute('title'), 'Scanning...');
    await page.evaluate(() => window.__scans[0](null));
    await advance(page, 650); // the list is read after the scan settles
    await advance(page, 1499);
    assert.equal(await button.getAttribute('data-scanning'), 'true');
    await advance(page, 2);
    assert.equal(await button.getAttribute('data-scanning'), 'false', 'stops 1.5 s after the first scan, though the second still runs');
    assert.equal(await button.textContent(), 'Scan Devices');
    await page.closeAll();
  });

  test('a scan adds what it found at the end; this device is not among them', async () => {
    const page = await openMain(browser, server);
    await listDevices(page, [device({ id: 'a', name: 'Alpha' })]);
    await setAnswer(page, 'get_nearby_devices', { ok: [device({ id: 'a', name: 'Alpha' }), device({ id: 'z', name: 'This PC', ip: '10.77.0.1', mac: 'M0' }), device({ id: 'b', name: 'Beta', ip: '10.77.0.12', mac: 'M2' })] });
    await page.locator('.scan-button').click();
    await advance(page, 700);
    assert.deepEqual(await rowNames(page), ['Alpha', 'Beta']);
    await page.closeAll();
  });
});

describe('lobby card', () => {
  test('files handed over without a device wait in the lobby; its texts follow the selection', async () => {
    const page = await openMain(browser, server, { answers: { get_initial_shared_files: { ok: ['/home/u/a.txt', '/home/u/b.txt'] }, request_connection: { hang: true } } });
    const card = page.locator('.lobby-card');
    assert.equal(await card.locator('.lobby-title').textContent(), 'Files in Lobby (2)');
    assert.equal(await card.locator('.lobby-status').textContent(), 'Waiting for device connection...');
    assert.equal(await card.locator('.lobby-hint').textContent(), 'Select and connect to any nearby device on the left to transfer these files.');
    await listDevices(page, [device({})]);
    await page.locator('.device-row').click();
    await advance(page, 10);
    assert.equal(await card.locator('.lobby-status').textContent(), 'Tap Connect below to transfer');
    assert.equal(await card.locator('.lobby-hint').textContent(), 'Device selected. Connect to automatically begin transfer.');
    await page.locator('.device-connect').click();
    await advance(page, 10);
    assert.equal(await card.locator('.lobby-status').textContent(), 'Connecting to device...');
    await card.locator('.lobby-chip-remove').first().click();
    assert.deepEqual(await card.locator('.lobby-chip-name').allTextContents(), ['b.txt']);
    await card.locator('.lobby-clear').click();
    assert.equal(await card.count(), 0);
    await page.closeAll();
  });
});
