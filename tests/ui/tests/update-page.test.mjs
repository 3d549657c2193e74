// The updates window's page, /update.html: where it finds the release, its
// states (checking, up to date, offer, downloading, installing, the two
// errors), its error texts, how it closes, and its developer mode.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { advance, launchBrowser, openPage, startServer } from '../lib/harness.mjs';

let browser, server;
before(async () => {
  server = await startServer();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

const OPTIONAL = {
  version: '2.0.0',
  download_url: 'https://10.0.0.9/setup-2.0.0.exe',
  file_type: 'exe',
  is_force_update: false,
  notes: '• Faster\n• <b>Safer</b>',
  size: '34.5 MB',
};
const FORCED = { ...OPTIONAL, version: '3.0.0', is_force_update: true, size: null };

/**
 * The shell's global script interface as the program injects it next to the
 * raw bridge: core.invoke, event.listen and the current window's handle.
 */
function installGlobalApi() {
  const b = window.__QUILLET_INTERNALS__;
  if (!b) return;
  const listen = (event, handler) => b.listen(event, handler).then((id) => () => b.unlisten(event, id));
  window.__QUILLET__ = {
    core: { invoke: b.invoke, isShell: () => true },
    event: { listen, unlisten: b.unlisten, emit: b.emit },
    window: { getCurrentWindow: () => ({ label: b.windowLabel, close: () => b.invoke('plugin:window|close', { label: b.windowLabel }) }) },
  };
}

function removeShell() {
  delete window.__QUILLET_INTERNALS__;
  delete window.__QUILLET__;
}

/** Records the page's own attempts to close itself. */
function recordWindowClose() {
  window.__closedTheWebWay = 0;
  window.close = () => {
    window.__closedTheWebWay++;
  };
}

/** Loads the page; `shell` false takes the native bridge away. */
async function updatePage({ answers = {}, storage, shell = true } = {}) {
  const page = await openPage(browser, { windowLabel: 'updates', answers, storage });
  await page.addInitScript(shell ? installGlobalApi : removeShell);
  await page.addInitScript(recordWindowClose);
  page.consoleLines = [];
  page.on('console', (m) => page.consoleLines.push(m.text()));
  await page.goto(server.url + '/update.html');
  await advance(page, 50);
  return page;
}

/** What the page shows, as a user would read it. */
const view = (page) =>
  page.evaluate(() => {
    const shown = (id) => {
      const el = document.getElementById(id);
      return !!el && !el.closest('.hidden');
    };
    const text = (id) => (shown(id) ? document.getElementById(id).textContent : null);
    return {
      icon: ['spinner', 'badge-ok', 'badge-download', 'badge-error'].filter(shown),
      title: text('title'),
      subtitle: text('subtitle'),
      version: text('version-tag'),
      size: text('size-tag'),
      notes: text('notes'),
      progress: shown('progress') ? [document.getElementById('progress-pct').textContent, document.getElementById('progress-label').textContent] : null,
      buttons: ['btn-secondary', 'btn-primary']
        .filter(shown)
        .map((id) => {
          const b = document.getElementById(id);
          return b.disabled ? `${b.textContent} (disabled)` : b.textContent;
        }),
    };
  });

const calls = (page, cmd) => page.evaluate((c) => window.__stub.callsOf(c).map((x) => x.args), cmd);
const fire = (page, event, payload) => page.evaluate(([e, p]) => window.__stub.fire(e, p), [event, payload]);
const click = async (page, id) => {
  await page.locator(`#${id}`).click();
  await advance(page, 20);
};

const CHECKING = {
  icon: ['spinner'],
  title: 'Checking for updates...',
  subtitle: 'Connecting to update service',
  version: null,
  size: null,
  notes: null,
  progress: null,
  buttons: ['Please wait (disabled)'],
};
const offer = (info, extra = {}) => ({
  icon: ['badge-download'],
  title: info.is_force_update ? 'Mandatory Update' : 'Update Available',
  subtitle: info.is_force_update ? 'A critical update is required to continue using Quillet.' : 'A new version of Quillet is ready for installation.',
  version: `v${info.version}`,
  size: info.size ?? null,
  notes: info.notes && info.notes.trim() ? info.notes : null,
  progress: null,
  buttons: [info.is_force_update ? 'Close Application' : 'Later', 'Download & Install'],
  ...extra,
});

describe('theme', () => {
  const cases = [
    [{ 'quillet-theme': 'light' }, 'light'],
    [{ theme: 'light' }, 'light'],
    [{ 'quillet-theme': 'dark', theme: 'light' }, 'dark'],
    [{ 'quillet-theme': 'Light' }, 'dark'],
    [{}, 'dark'],
  ];
  for (const [storage, want] of cases) {
    test(`${JSON.stringify(storage)} gives ${want}`, async () => {
      const page = await updatePage({ storage, answers: { getPendingUpdate: { hang: true } } });
      const got = await page.evaluate(() => ({
        attr: document.documentElement.getAttribute('data-theme'),
        cls: document.documentElement.classList.contains('light-theme'),
        bg: getComputedStyle(document.body).backgroundColor,
      }));
      assert.deepEqual(got, { attr: want, cls: want === 'light', bg: want === 'light' ? 'rgb(240, 244, 248)' : 'rgb(10, 10, 15)' });
      await page.closeAll();
    });
  }
});

describe('finding the release', () => {
  test('checking while the program has not answered', async () => {
    const page = await updatePage({ answers: { getPendingUpdate: { hang: true } } });
    assert.deepEqual(await view(page), CHECKING);
    await page.closeAll();
  });

  const stored = JSON.stringify({ ...OPTIONAL, version: '1.5.0' });
  const cases = [
    // [name, answers, stored release, version offered (null: up to date with that version text)]
    ['the program\'s pending release wins over the stored one', { getPendingUpdate: { ok: OPTIONAL } }, stored, 'v2.0.0'],
    ['the stored release when the program has none', { getPendingUpdate: { ok: null } }, stored, 'v1.5.0'],
    ['the stored release when the program fails', { getPendingUpdate: { err: 'not available yet' } }, stored, 'v1.5.0'],
    ['a fresh check when nothing is stored', { getPendingUpdate: { ok: null }, checkUpdate: { ok: FORCED } }, null, 'v3.0.0'],
    ['a fresh check when the stored text does not parse', { getPendingUpdate: { ok: null }, checkUpdate: { ok: FORCED } }, '{not json', 'v3.0.0'],
    ['up to date with the program\'s version', { getPendingUpdate: { ok: null }, checkUpdate: { ok: null }, appVersion: { ok: '1.4.2' } }, null, '(1.4.2)'],
    ['a failed check counts as no release', { getPendingUpdate: { ok: null }, checkUpdate: { err: 'timeout' }, appVersion: { ok: '1.4.2' } }, null, '(1.4.2)'],
    ['the page\'s version when the program cannot tell', { getPendingUpdate: { ok: null }, checkUpdate: { ok: null }, appVersion: { err: 'gone' } }, null, '(1.1.0)'],
  ];
  for (const [name, answers, storedText, want] of cases) {
    test(name, async () => {
      const page = await updatePage({ answers, storage: storedText ? { quillet_pending_update: storedText } : {} });
      const got = await view(page);
      if (want.startsWith('v')) {
        assert.equal(got.version, want);
        assert.equal(got.buttons.at(-1), 'Download & Install');
      } else {
        assert.deepEqual(got, {
          icon: ['badge-ok'],
          title: "You're Up to Date",
          subtitle: `Quillet is running the latest version ${want}`,
          version: null,
          size: null,
          notes: null,
          progress: null,
          buttons: ['Close'],
        });
      }
      await page.closeAll();
    });
  }

  test('logs what it could not use', async () => {
    const page = await updatePage({
      answers: { getPendingUpdate: { err: 'no such command' }, checkUpdate: { err: 'offline' } },
      storage: { quillet_pending_update: '{broken' },
    });
    for (const start of ['getPendingUpdate not available yet:', 'localStorage quillet_pending_update parse error:', 'Update check error:']) {
      assert.ok(page.consoleLines.some((l) => l.startsWith(start)), start);
    }
    await page.closeAll();
  });
});

describe('offer', () => {
  const cases = [
    ['optional', OPTIONAL],
    ['mandatory without size', FORCED],
    ['notes of white space only', { ...OPTIONAL, notes: ' \n\t ' }],
    ['no notes and no size', { ...OPTIONAL, notes: null, size: null }],
  ];
  for (const [name, info] of cases) {
    test(name, async () => {
      const page = await updatePage({ answers: { getPendingUpdate: { ok: info } } });
      assert.deepEqual(await view(page), offer(info));
      await page.closeAll();
    });
  }

  test('release texts are shown as text', async () => {
    const page = await updatePage({ answers: { getPendingUpdate: { ok: { ...OPTIONAL, version: '<img src=x onerror="window.__pwned=1">' } } } });
    assert.equal(await page.evaluate(() => document.querySelectorAll('img, b').length + (window.__pwned ? 1 : 0)), 0);
    await page.closeAll();
  });

  test('"Later" closes the window; "Close Application" ends the application and closes the window', async () => {
    for (const [info, wantExit] of [
      [OPTIONAL, 0],
      [FORCED, 1],
    ]) {
      const page = await updatePage({ answers: { getPendingUpdate: { ok: info }, closeUpdateWindow: { ok: null }, exit_app: { err: 'ignored' } } });
      await click(page, 'btn-secondary');
      assert.equal((await calls(page, 'exit_app')).length, wantExit);
      assert.equal((await calls(page, 'closeUpdateWindow')).length, 1);
      assert.deepEqual(page.errors, []);
      await page.closeAll();
    }
  });

  test('a release handed over later is offered at once, whatever the page shows', async () => {
    const page = await updatePage({ answers: { getPendingUpdate: { hang: true } } });
    await fire(page, 'update-info-changed', FORCED);
    await advance(page, 10);
    assert.deepEqual(await view(page), offer(FORCED));
    await page.closeAll();
  });
});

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

describe('closing the window', () => {
  const cases = [
    // [closeUpdateWindow, the window handle's close, attempts expected, closed the web way]
    ['by the program', { ok: null }, { err: 'not allowed' }, ['closeUpdateWindow'], 0],
    ['by the window handle when the program cannot', { err: 'not available yet' }, { ok: null }, ['closeUpdateWindow', 'plugin:window|close'], 0],
    ['the web way when both refuse', { err: 'not available yet' }, { err: 'not allowed' }, ['closeUpdateWindow', 'plugin:window|close'], 1],
  ];
  for (const [name, program, handle, attempts, web] of cases) {
    test(name, async () => {
      const page = await updatePage({
        answers: { getPendingUpdate: { ok: null }, checkUpdate: { ok: null }, appVersion: { ok: '1.1.0' }, closeUpdateWindow: program, 'plugin:window|close': handle },
      });
      await click(page, 'btn-primary');
      const cmds = await page.evaluate(() => window.__stub.calls.map((c) => c.cmd).filter((c) => c.includes('lose')));
      assert.deepEqual(cmds, attempts);
      assert.equal(await page.evaluate(() => window.__closedTheWebWay), web);
      await page.closeAll();
    });
  }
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

describe('without the native bridge', () => {
  test('a stored release offered outside the developer mode fails to download and never claims an installation', async () => {
    const page = await updatePage({ shell: false, storage: { quillet_pending_update: JSON.stringify(OPTIONAL) } });
    assert.deepEqual(await view(page), offer(OPTIONAL));
    await click(page, 'btn-primary');
    await advance(page, 10000);
    const got = await view(page);
    assert.equal(got.title, 'Download Failed');
    assert.equal(got.subtitle, 'The bridge to the native side is not available.');
    // Closing still works the web way.
    await click(page, 'btn-primary');
    assert.equal(await page.evaluate(() => window.__closedTheWebWay), 1);
    assert.deepEqual(page.errors, []);
    await page.closeAll();
  });

  test('nothing stored: the page says it is up to date with its own version', async () => {
    const page = await updatePage({ shell: false });
    assert.equal((await view(page)).subtitle, 'Quillet is running the latest version (1.1.0)');
    await page.closeAll();
  });

  test('the developer mode still simulates everything', async () => {
    const page = await updatePage({ shell: false, storage: { quillet_mock_update_mode: 'force' } });
    await click(page, 'btn-primary');
    await advance(page, 2000 + 400 + 2500);
    assert.equal((await view(page)).title, 'Installation Complete');
    await page.closeAll();
  });
});
