// While a forced update is pending the main window neither connects, scans nor
// answers peers: requests and offers are refused without a prompt. Run on the
// flow modules with a stand-in shell (the pending update comes from the update
// offer, built apart from the main window).

import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { importUiModule } from '../lib/harness.mjs';
import { fakeContext, standInShell } from '../lib/flowState.mjs';

const shell = standInShell();
let connections, transfers, discovery;
before(async () => {
  connections = await importUiModule('app/connections.ts');
  transfers = await importUiModule('app/transfers.ts');
  discovery = await importUiModule('app/discovery.ts');
});

const FORCED = { version: '9.0.0', download_url: '', file_type: 'nsis', is_force_update: true, notes: null, size: null };
const PEER = { id: 'a', name: 'Alpha', ip: '10.77.0.11', port: 45821, os: 'Windows', mac: 'M1', platform: 'windows' };
const ANSWERS = { reject_connection: { ok: null }, reject_transfer: { ok: null }, request_connection: { ok: 'accepted' }, scan_devices: { ok: null } };

describe('a forced update blocks work with peers', () => {
  for (const [update, blocked] of [
    [FORCED, true],
    [{ ...FORCED, is_force_update: false }, false],
  ]) {
    const label = blocked ? 'forced' : 'optional';
    test(`${label}: connecting`, async () => {
      shell.invoked.length = 0;
      shell.answers = ANSWERS;
      const { ctx, notices } = fakeContext([PEER], { pendingUpdate: update });
      const outcome = await connections.connectDevice(ctx, PEER);
      assert.equal(outcome, blocked ? 'update_required' : 'accepted');
      assert.deepEqual(shell.invoked.map(([c]) => c), blocked ? [] : ['request_connection']);
      if (blocked) assert.deepEqual(notices, [['error', 'Error', 'Update Required']]);
    });

    test(`${label}: a connection request and a transfer offer`, async () => {
      shell.invoked.length = 0;
      shell.answers = ANSWERS;
      const { ctx, notices, prompts } = fakeContext([PEER], { pendingUpdate: update });
      connections.onConnectionRequested(ctx, { request_id: 'r1', device_name: 'Beta', ip: '10.77.0.12' });
      transfers.onTransferRequested(ctx, { request_id: 'o1', device_name: 'Beta', ip: '10.77.0.12', files: [] });
      await new Promise((r) => setTimeout(r, 0));
      const refused = shell.invoked.filter(([c]) => c.startsWith('reject_'));
      assert.deepEqual(refused, blocked ? [['reject_connection', { requestId: 'r1' }], ['reject_transfer', { ip: '10.77.0.12' }]] : []);
      assert.deepEqual(notices.map(([type]) => type), blocked ? [] : ['request', 'request'], 'prompts only without a forced update');
      for (const prompt of prompts) prompt.onReject?.(); // their timers end with them
    });

    test(`${label}: the manual scan`, async () => {
      shell.invoked.length = 0;
      shell.answers = { ...ANSWERS, get_nearby_devices: { ok: [] } };
      const { s } = fakeContext([], { pendingUpdate: update });
      const scanning = discovery.scanNow(s);
      if (blocked) {
        await scanning;
        assert.deepEqual(shell.invoked, []);
      } else {
        await scanning;
        assert.deepEqual(shell.invoked.map(([c]) => c), ['scan_devices', 'get_nearby_devices']);
      }
    });
  }
});
