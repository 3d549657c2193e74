// The updates page's download and installation, its error texts after a
// failure, and its developer mode.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { advance } from '../lib/harness.mjs';
import { FORCED, OPTIONAL, calls, click, fire, offer, useUpdatePage, view } from '../lib/update-page.mjs';

const updatePage = useUpdatePage();

describe('download and installation', () => {
  test('progress follows the program, then the installer is started with the saved path', async () => {
    const page = await updatePage({ answers: { getPendingUpdate: { ok: OPTIONAL }, downloadUpdateProgress: { hang: true }, installUpdate: { hang: true } } });
    await click(page, 'btn-primary');
    assert.deepEqual(await view(page), offer(OPTIONAL, { progress: ['0%', 'Downloading update...'], buttons: [] }));
    assert.deepEqual(await calls(page, 'downloadUpdateProgress'), [{ url: OPTIONAL.download_url }]);
    await fire(page, 'download-progress', 37);
    await advance(page, 10);
    assert.deepEqual((await view(page)).progress, ['37%', 'Downloading update...']);
    assert.equal(await page.locator('#progress-bar').evaluate((el) => el.style.width), '37%');

    // The release is handed over again mid-download: the offer returns, the download goes on.
    await fire(page, 'update-info-changed', FORCED);
    await advance(page, 10);
    assert.deepEqual(await view(page), offer(FORCED, { progress: ['37%', 'Downloading update...'] }));
    await fire(page, 'download-progress', 64);
    await advance(page, 10);
    assert.deepEqual((await view(page)).progress, ['64%', 'Downloading update...']);
    await page.closeAll();
  });

  for (const [fileType, want] of [
    ['exe', 'exe'],
    ['', 'nsis'],
    [undefined, 'nsis'],
  ]) {
    test(`installing: file type ${JSON.stringify(fileType)} starts the installer as ${want}`, async () => {
      const info = { ...OPTIONAL, file_type: fileType };
      const page = await updatePage({
        answers: { getPendingUpdate: { ok: info }, downloadUpdateProgress: { ok: '/tmp/quillet-setup.exe' }, installUpdate: { ok: null } },
      });
      await click(page, 'btn-primary');
      assert.deepEqual(await calls(page, 'installUpdate'), [{ installerPath: '/tmp/quillet-setup.exe', fileType: want }]);
      assert.deepEqual(await view(page), {
        icon: ['spinner'],
        title: 'Installing Update...',
        subtitle: 'Quillet is installing the update. The app will restart automatically.',
        version: null,
        size: null,
        notes: null,
        progress: ['100%', 'Installing update... Please wait'],
        buttons: [],
      });
      // It stays so until the program ends.
      await advance(page, 10000);
      assert.equal((await view(page)).title, 'Installing Update...');
      await page.closeAll();
    });
  }
});

describe('error texts', () => {
  const NETWORK = 'Download interrupted due to connection loss. Please verify your network connection and try again.';
  const GENERIC = 'Download failed due to network connection loss or server error. Please check your internet connection.';
  const DOWNLOAD = [
    ['Download failed due to network connection loss or server error.', NETWORK],
    ['Connection interrupted during download.', NETWORK],
    ['Operation TIMEOUT after 30000 ms', NETWORK],
    ['Network is unreachable', NETWORK],
    ["Server didn't send content length", "Server didn't send content length"],
    ['<b>Disk full</b>', '<b>Disk full</b>'],
    ['HTTP 404 for https://10.0.0.9/setup.exe', GENERIC],
    ['bad url', GENERIC],
    // Neither the network nor an address, though the library's name holds "url".
    [
      'HTTPS library not available: libcurl.so.4: cannot open shared object file: No such file or directory',
      'HTTPS library not available: libcurl.so.4: cannot open shared object file: No such file or directory',
    ],
    ['', GENERIC],
  ];
  const INSTALL = [
    ['Access is denied.', 'Could not start installer: Access is denied.'],
    ['Failed to start https://10.0.0.9/setup.exe: denied', 'Could not start installer: Failed to start  denied'],
    ["Cannot open 'HTTP://Host/a'", "Could not start installer: Cannot open ''"],
    ['Start failed (https://10.0.0.9/x.exe) twice', 'Could not start installer: Start failed () twice'],
    ['Launch failed URL (C:\\Temp\\setup.exe) code 5', 'Could not start installer: Launch failed  code 5'],
    ['https://10.0.0.9/setup.exe', 'Could not start installer. Please try again.'],
    ['', 'Could not start installer. Please try again.'],
  ];

  /** One page for a whole table: every case is a fresh hand-over of the release. */
  async function runTable(kind, table, info) {
    const page = await updatePage({ answers: { getPendingUpdate: { ok: info }, downloadUpdateProgress: { ok: '/tmp/setup.exe' } } });
    for (const [error, want] of table) {
      await page.evaluate(([kind, error]) => {
        const cmd = kind === 'download' ? 'downloadUpdateProgress' : 'installUpdate';
        window.__stub.answers[cmd] = { err: error };
      }, [kind, error]);
      await fire(page, 'update-info-changed', info);
      await click(page, 'btn-primary');
      const got = await view(page);
      const title = kind === 'download' ? 'Download Failed' : 'Installation Failed';
      assert.equal(got.title, title, error);
      assert.equal(got.subtitle, want, error);
      assert.deepEqual(got.icon, ['badge-error']);
      assert.equal(got.progress, null);
    }
    assert.equal(await page.evaluate(() => document.querySelectorAll('b').length), 0);
    await page.closeAll();
  }

  test('download errors', () => runTable('download', DOWNLOAD, OPTIONAL));
  test('installation errors', () => runTable('install', INSTALL, OPTIONAL));

  test('after a failure: no retry; "Close" for an optional release, "Close Application" twice for a mandatory one', async () => {
    for (const [info, buttons, exits] of [
      [OPTIONAL, ['Later', 'Close'], 0],
      [FORCED, ['Close Application', 'Close Application'], 1],
    ]) {
      const page = await updatePage({
        answers: { getPendingUpdate: { ok: info }, downloadUpdateProgress: { err: 'Disk full' }, closeUpdateWindow: { ok: null }, exit_app: { ok: null } },
      });
      await click(page, 'btn-primary');
      assert.deepEqual((await view(page)).buttons, buttons);
      await click(page, 'btn-primary');
      assert.equal((await calls(page, 'downloadUpdateProgress')).length, 1, 'no second download');
      assert.equal((await calls(page, 'exit_app')).length, exits);
      assert.equal((await calls(page, 'closeUpdateWindow')).length, 1);
      await page.closeAll();
    }
  });
});

describe('developer mode', () => {
  const cases = [
    ['uptodate', { title: "You're Up to Date", subtitle: 'Quillet is running the latest version (1.1.0)' }],
    ['optional', { title: 'Update Available', version: 'v1.1.0', size: '34.5 MB', notes: '• Faster Wi-Fi direct connections\n• Enhanced file transfer stability\n• Fixed minor UI glitches' }],
    ['force', { title: 'Mandatory Update', version: 'v2.0.0', size: '48.2 MB', notes: '• Critical security enhancements\n• Protocol upgrade required for cross-device sharing\n• Must update to continue' }],
    ['bogus', { title: 'Checking for updates...' }],
  ];
  for (const [mode, want] of cases) {
    test(`mode "${mode}" asks the program for no fresh check`, async () => {
      const page = await updatePage({ storage: { quillet_mock_update_mode: mode }, answers: { getPendingUpdate: { ok: null }, checkUpdate: { ok: FORCED } } });
      const got = await view(page);
      for (const [key, value] of Object.entries(want)) assert.equal(got[key], value, key);
      assert.equal((await calls(page, 'checkUpdate')).length, 0);
      await page.closeAll();
    });
  }

  test('"server" is the ordinary mode', async () => {
    const page = await updatePage({ storage: { quillet_mock_update_mode: 'server' }, answers: { getPendingUpdate: { ok: null }, checkUpdate: { ok: FORCED } } });
    assert.equal((await view(page)).version, 'v3.0.0');
    await page.closeAll();
  });

  test('a simulated download and installation, with no command run', async () => {
    const page = await updatePage({ storage: { quillet_mock_update_mode: 'optional' }, answers: { getPendingUpdate: { ok: null }, closeUpdateWindow: { ok: null } } });
    await click(page, 'btn-primary');
    await advance(page, 980);
    assert.deepEqual((await view(page)).progress, ['50%', 'Downloading update...']);
    await advance(page, 1000);
    assert.deepEqual((await view(page)).progress, ['100%', 'Downloading update...']);
    await advance(page, 400);
    assert.equal((await view(page)).title, 'Installing Update...');
    await advance(page, 2500);
    const done = await view(page);
    assert.deepEqual([done.icon, done.title, done.subtitle], [['badge-ok'], 'Installation Complete', 'Restarting Quillet to apply updates...']);
    assert.equal((await calls(page, 'closeUpdateWindow')).length, 0);
    await advance(page, 1800);
    assert.equal((await calls(page, 'closeUpdateWindow')).length, 1);
    for (const cmd of ['downloadUpdateProgress', 'installUpdate']) assert.deepEqual(await calls(page, cmd), [], cmd);
    await page.closeAll();
  });
});
