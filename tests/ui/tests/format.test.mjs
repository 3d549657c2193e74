// The shared display helpers, as tables of inputs and the texts they give.

import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { importUiModule } from '../lib/harness.mjs';

let f;
before(async () => {
  f = await importUiModule('format/index.ts');
});

const table = (fn, rows) => {
  for (const [input, expected] of rows) assert.equal(fn(input), expected, `for ${JSON.stringify(input)}`);
};

describe('display helpers', () => {
  test('formatFileSize chooses the unit first, then rounds to two decimals', () => {
    table(f.formatFileSize, [
      [0, '0 Bytes'],
      [1, '1 Bytes'],
      [1023, '1023 Bytes'],
      [1024, '1 KB'],
      [1536, '1.5 KB'],
      [1048575, '1024 KB'],
      [2 * 1024 ** 2, '2 MB'],
      [1.25 * 1024 ** 3, '1.25 GB'],
      [1024 ** 3, '1 GB'],
      [1234567, '1.18 MB'],
      [3 * 1024 ** 4, '3 TB'],
      [5 * 1024 ** 5, '5120 TB'],
    ]);
  });

  test('maskIp hides the host part of IPv4 and IPv6 addresses', () => {
    table(f.maskIp, [
      ['192.168.1.23', '192.168.***.***'],
      ['10.0.0.7', '10.0.***.***'],
      [' 10.0.0.7 ', '10.0.***.***'],
      ['10.0.0', '10.0.0'],
      ['fe80::1:2', 'fe80::****:****'],
      ['', ''],
      [undefined, ''],
    ]);
  });

  test('maskMac keeps the first two groups, or gives nothing for an unknown MAC', () => {
    table(f.maskMac, [
      ['AA-BB-CC-DD-EE-FF', 'AA-BB-**-**-**-**'],
      ['aa:bb:cc:dd:ee:ff', 'aa:bb:**:**:**:**'],
      ['AABBCCDDEEFF', 'AABBC:**:**'],
      ['ab', '**:**:**:**'],
      ['Unknown MAC', ''],
      ['Unknown', ''],
      ['', ''],
      [null, ''],
    ]);
  });

  test('formatDuration writes seconds, minutes and hours in at most two parts', () => {
    table(f.formatDuration, [
      [-1, '0s'],
      [NaN, '0s'],
      [0, '0s'],
      [44.6, '45s'],
      [59.4, '59s'],
      [59.5, '1m'],
      [125, '2m 5s'],
      [120, '2m'],
      [3599, '59m 59s'],
      [3600, '1h'],
      [3780, '1h 3m'],
      [3789, '1h 3m'],
    ]);
  });

  test('fileNameOf takes the text after the last slash of either kind', () => {
    table(f.fileNameOf, [
      ['C:\\Users\\me\\report.pdf', 'report.pdf'],
      ['/home/me/photo.jpg', 'photo.jpg'],
      ['C:\\mixed/dir\\name.txt', 'name.txt'],
      ['/mixed\\dir/name.txt', 'name.txt'],
      ['plain.txt', 'plain.txt'],
      ['/home/me/', 'file'],
      ['', 'file'],
    ]);
  });

  test('isSameDevice matches on a real id, a name, an address or a known MAC', () => {
    const base = { id: 'a1', name: 'Pixel 7', ip: '10.0.0.2', mac: 'AA:BB' };
    const rows = [
      [base, { id: 'a1' }, true],
      [{ id: 'unknown' }, { id: 'unknown' }, false],
      [base, { name: ' pixel 7 ' }, true],
      [base, { ip: '10.0.0.2' }, true],
      [base, { mac: 'AA:BB' }, true],
      [{ mac: 'Unknown MAC' }, { mac: 'Unknown MAC' }, false],
      [{ mac: 'Unknown' }, { mac: 'Unknown' }, false],
      [{ id: '', name: '', ip: '', mac: '' }, { id: '', name: '', ip: '', mac: '' }, false],
      [base, { id: 'b2', name: 'Desk', ip: '10.0.0.3', mac: 'CC:DD' }, false],
      [base, null, false],
      [undefined, base, false],
    ];
    for (const [a, b, expected] of rows) assert.equal(f.isSameDevice(a, b), expected, `${JSON.stringify(a)} vs ${JSON.stringify(b)}`);
  });
});
