// The history's resend: the files of a past transfer go back to the selection
// and their device is connected; without any path nothing is sent. Run on the
// flow module itself with a stand-in shell, since the history screen that
// calls it is built apart from the main window.

import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { importUiModule } from '../lib/harness.mjs';
import { fakeContext, standInShell } from '../lib/flowState.mjs';

let transfers;
const shell = standInShell();
before(async () => {
  transfers = await importUiModule('app/transfers.ts');
});

const PEER = { id: 'a', name: 'Alpha', ip: '10.77.0.11', port: 45821, os: 'Windows', mac: 'M1', platform: 'windows' };
const RECORDS = [
  { filename: 'report.pdf', size: 1536, path: '/home/u/report.pdf' },
  { name: 'clip.mp4', path: '/home/u/clip.mp4' },
  { filename: 'gone.txt', size: 3, path: null },
];

describe('resend from the history', () => {
  test('records without any path: the path-missing notice, nothing sent', async () => {
    shell.invoked.length = 0;
    const { ctx, notices } = fakeContext([PEER]);
    assert.equal(await transfers.resendConnect(ctx, [{ filename: 'a', size: 1, path: null }, { filename: 'b', size: 2 }], PEER), false);
    assert.deepEqual(notices, [['error', 'Error', 'Original file path is missing, cannot resend.']]);
    assert.deepEqual(shell.invoked, []);
  });

  test('the files with a path are selected and the device connected', async () => {
    shell.invoked.length = 0;
    shell.answers = { request_connection: { ok: 'accepted' } };
    const { ctx, s } = fakeContext([PEER]);
    assert.equal(await transfers.resendConnect(ctx, RECORDS, PEER), true);
    assert.deepEqual(s.selectedFiles.get(), [
      { name: 'report.pdf', size: 1536, path: '/home/u/report.pdf' },
      { name: 'clip.mp4', size: 0, path: '/home/u/clip.mp4' },
    ]);
    assert.deepEqual(shell.invoked, [['request_connection', { ip: '10.77.0.11', port: 45821, name: 'This PC', os: 'Windows', mac: 'Desktop MAC' }]]);
    assert.equal(s.connectionState.get(), 'connected');
    assert.equal(s.transferRole.get(), 'sender');
  });

  test('an offer accepted while the device is asked keeps its files; the late acceptance is dropped and disconnected', async () => {
    shell.invoked.length = 0;
    let answer;
    shell.answers = {
      request_connection: { ok: new Promise((done) => (answer = done)) },
      accept_transfer: { ok: null },
      disconnect_device: { ok: null },
    };
    const BETA = { ...PEER, id: 'b', name: 'Beta', ip: '10.77.0.12' };
    const { ctx, s } = fakeContext([PEER, BETA]);
    const resent = transfers.resendConnect(ctx, RECORDS, PEER);
    await transfers.acceptIncomingTransfer(ctx, { request_id: 'offer-1', device_name: 'Beta', ip: '10.77.0.12', files: [{ name: 'song.mp3', size: 9 }] });
    answer('accepted');
    assert.equal(await resent, false);
    assert.deepEqual(s.selectedFiles.get(), [{ path: 'song.mp3', name: 'song.mp3', size: 9 }]);
    assert.equal(s.selectedDevice.get().name, 'Beta');
    assert.equal(s.transferRole.get(), 'receiver');
    assert.deepEqual(shell.invoked.filter(([cmd]) => cmd === 'disconnect_device'), [['disconnect_device', { ip: '10.77.0.11' }]]);
  });

  for (const [name, answer] of [
    ['a busy device', { ok: 'busy' }],
    ['an unreachable device', { err: 'timeout' }],
  ]) {
    test(`${name}: the selection is emptied again`, async () => {
      shell.answers = { request_connection: answer, remove_discovered_device: { ok: null } };
      const { ctx, s } = fakeContext([PEER]);
      assert.equal(await transfers.resendConnect(ctx, RECORDS, PEER), false);
      assert.deepEqual(s.selectedFiles.get(), []);
      assert.equal(s.connectionState.get(), 'idle');
    });
  }
});
