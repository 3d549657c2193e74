// Offers and requests whose peer is gone or left behind: an offer whose
// peer's connection ends before it is answered, a connection accepted while a
// request or a connect of ours waits, the network going while our request
// waits, and the main page's word to the floating window when the transfer it
// follows is over. None of them may leave a screen that waits for an event that
// cannot come.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { advance } from '../lib/harness.mjs';
import {
  ALPHA,
  BETA,
  calls,
  connectedWithFiles,
  connectionRequest,
  connectTo,
  fire,
  listDevices,
  mainWindowSuite,
  offer,
  progress,
  prompts,
  screen,
  settle,
  titled,
  toastButton,
  toasts,
} from '../lib/mainPage.mjs';

const { open } = mainWindowSuite();

const GAMMA_IP = '10.77.0.13';
const OFFER_MS = 30000;
const SEND_REQUEST_MS = 45000;

const pill = (page) => page.locator('.device-pill').textContent();
const transferButton = (page) => page.locator('.transfer-files').textContent();
const ended = (page) => page.evaluate(() => window.__stub.emitted.filter((e) => e.event === 'main_transfer_ended').length);
/** Alpha is asked to connect (its answer held); then EVENT brings Beta's prompt, and the user accepts it. */
async function acceptWhileAlphaIsAsked(event, answers = {}) {
  const page = await open({ answers: { request_connection: { defer: true }, ...answers } });
  await listDevices(page, [ALPHA, BETA]);
  await page.locator('.device-row', { hasText: 'Alpha' }).locator('.device-connect').click();
  await advance(page, 10);
  await fire(page, ...event);
  await advance(page, 10);
  await toastButton(page, 'Accept').click();
  return page;
}

async function lose(page, ip) {
  await fire(page, 'connection_lost', { ip });
  await advance(page, 10);
}

describe('an offer whose peer is gone', () => {
  // Where the page stands when Beta offers files and Beta's connection then ends.
  const before = [
    { name: 'with no connection', setup: async () => {}, after: 'home', pill: null },
    { name: 'connected to Alpha', setup: (page) => connectTo(page, 'Alpha'), after: 'send', pill: 'Alpha' },
    { name: 'connected to Beta itself', setup: (page) => connectTo(page, 'Beta'), after: 'home', pill: null },
  ];
  for (const b of before) {
    test(`${b.name}: the prompt goes with the connection, no timeout later, and the next offer is put to the user`, async () => {
      const page = await open();
      await listDevices(page, [ALPHA, BETA]);
      await b.setup(page);
      await fire(page, 'transfer_requested', offer({ device_name: 'Beta', ip: BETA.ip }));
      await advance(page, 10);
      assert.equal((await prompts(page)).length, 1);

      await lose(page, BETA.ip);
      assert.deepEqual(await prompts(page), [], 'the prompt went with its peer');
      assert.equal(await titled(page, 'Disconnected'), 1, 'told once');
      assert.equal(await screen(page), b.after);
      if (b.pill) assert.equal(await pill(page), b.pill);

      // Its timer went too: no refusal sent to nobody, no "Timeout" about a peer that is gone.
      await advance(page, OFFER_MS + 1000);
      assert.deepEqual(await calls(page, 'reject_transfer'), []);
      assert.equal(await titled(page, 'Timeout'), 0);
      assert.deepEqual(await calls(page, 'accept_transfer'), []);

      // Nothing was left running: Alpha's next offer is asked, not refused as busy.
      await fire(page, 'transfer_requested', offer({ request_id: 'offer-2' }));
      await advance(page, 10);
      assert.deepEqual((await prompts(page)).map((p) => p.message), ['Alpha wants to send 2 files.']);
      await toastButton(page, 'Accept').click();
      await advance(page, 10);
      assert.equal(await screen(page), 'receive');
      assert.equal(await pill(page), 'Alpha');
      await page.closeAll();
    });
  }

  test("another peer's connection ending leaves the offer as it is", async () => {
    const page = await open();
    await fire(page, 'transfer_requested', offer({ device_name: 'Beta', ip: BETA.ip }));
    await advance(page, 10);
    await lose(page, GAMMA_IP);
    assert.equal((await prompts(page)).length, 1);
    assert.equal(await titled(page, 'Disconnected'), 0);
    await toastButton(page, 'Accept').click();
    await advance(page, 10);
    assert.equal(await screen(page), 'receive');
    await lose(page, BETA.ip);
    assert.equal(await screen(page), 'home', 'a receive whose peer is gone returns home');
    await page.closeAll();
  });

  test('auto-accept: a peer gone before its accept is through opens no receive screen, and nothing stays busy', async () => {
    const page = await open({ storage: { 'quillet-autoaccept': 'true' }, answers: { accept_transfer: { defer: true } } });
    await fire(page, 'transfer_requested', offer({ device_name: 'Beta', ip: BETA.ip }));
    await advance(page, 10);
    await lose(page, BETA.ip);
    await settle(page, 'accept_transfer', { ok: null });
    assert.equal(await screen(page), 'home');
    assert.equal(await page.locator('.app-sidebar').count(), 1);
    await fire(page, 'transfer_requested', offer({ request_id: 'offer-2' }));
    await advance(page, 10);
    assert.equal(await titled(page, 'Incoming Transfer'), 0, 'not refused as busy');
    await page.closeAll();
  });
});

describe('accepting a connection while a request or a connect of ours waits', () => {
  // Connected to Alpha with a file picked; Beta's prompt comes while nothing
  // runs; then the user starts something with Alpha. The prompt then offers
  // what a prompt arriving now would: Accept would drop Alpha's transfer.
  const starts = [
    {
      name: 'our send request waits',
      start: async (page) => {
        await page.locator('.transfer-files').click();
        await advance(page, 10);
      },
      button: 'Waiting for Approval...',
    },
    {
      name: 'our files are on their way',
      start: async (page) => {
        await page.locator('.transfer-files').click();
        await advance(page, 10);
        await fire(page, 'transfer_progress', progress('report.pdf', 40, 400, 1000));
        await advance(page, 10);
      },
      button: null,
    },
  ];
  for (const c of starts) {
    test(`${c.name}: Beta's earlier prompt offers Busy, not Accept, and Busy leaves Alpha's transfer alone`, async () => {
      const page = await connectedWithFiles(open, ['/home/u/report.pdf']);
      await fire(page, 'connection_requested', connectionRequest());
      await advance(page, 10);
      assert.deepEqual((await prompts(page))[0].buttons, ['Reject', 'Busy', 'Accept']);
      await c.start(page);
      assert.deepEqual((await prompts(page))[0].buttons, ['Reject', 'Busy']);
      await toastButton(page, 'Busy').click();
      await advance(page, 210);
      assert.deepEqual(await calls(page, 'busy_connection'), [{ requestId: 'req-1' }]);
      assert.deepEqual(await calls(page, 'accept_connection'), []);
      assert.deepEqual(await calls(page, 'disconnect_device'), []);
      assert.equal(await screen(page), 'send');
      assert.equal(await pill(page), 'Alpha');
      if (c.button) assert.equal(await transferButton(page), c.button);
      else assert.equal(await page.locator('.cancel-transfer').count(), 1, 'still sending');
      // Answered: the prompt's timer went with it.
      await advance(page, OFFER_MS + 1000);
      assert.deepEqual(await calls(page, 'reject_connection'), []);
      assert.equal(await titled(page, 'Timeout'), 0);
      await page.closeAll();
    });
  }

  test('the accept fails after Alpha was let go: home, told, and Alpha is not shown as connected', async () => {
    const page = await connectedWithFiles(open, ['/home/u/report.pdf'], { accept_connection: { err: 'No pending connection request' } });
    await fire(page, 'connection_requested', connectionRequest());
    await advance(page, 10);
    await toastButton(page, 'Accept').click();
    await advance(page, 210);
    assert.deepEqual(await calls(page, 'disconnect_device'), [{ ip: ALPHA.ip }]);
    assert.equal(await screen(page), 'home');
    assert.equal((await toasts(page)).at(-1).message, 'Failed to accept connection.');
    await page.closeAll();
  });

  // Asking Alpha (its answer held), Beta's prompt is accepted, and Alpha's
  // acceptance comes before the accept of Beta is through.
  const beside = [
    {
      name: "Beta's connection request",
      event: ['connection_requested', connectionRequest()],
      answers: {},
      during: 100, // inside the pause after letting the selected peer go
      finish: (page) => advance(page, 110),
      screen: 'send',
    },
    {
      name: "Beta's offer",
      event: ['transfer_requested', offer({ device_name: 'Beta', ip: BETA.ip })],
      answers: { accept_transfer: { defer: true } },
      during: 10,
      finish: (page) => settle(page, 'accept_transfer', { ok: null }),
      screen: 'receive',
    },
  ];
  for (const p of beside) {
    test(`${p.name} accepted while Alpha is asked: Alpha's late acceptance is disconnected, not taken`, async () => {
      const page = await acceptWhileAlphaIsAsked(p.event, p.answers);
      await advance(page, p.during);
      const before = (await calls(page, 'disconnect_device')).length;
      await settle(page, 'request_connection', { ok: 'accepted' });
      assert.deepEqual((await calls(page, 'disconnect_device')).slice(before), [{ ip: ALPHA.ip }]);
      await p.finish(page);
      assert.equal(await screen(page), p.screen);
      assert.equal(await pill(page), 'Beta');
      assert.equal(await titled(page, 'Connected'), p.screen === 'send' ? 1 : 0, "only Beta's connection is announced");
      await page.closeAll();
    });
  }

  test("an offer's accept that fails after Alpha's connect was left: not stuck connecting", async () => {
    const page = await acceptWhileAlphaIsAsked(['transfer_requested', offer({ device_name: 'Beta', ip: BETA.ip })], {
      accept_transfer: { err: 'Update required' },
    });
    await advance(page, 10);
    assert.equal(await page.locator('.device-row[data-state="waiting"], .device-row[data-state="locked"]').count(), 0, 'no longer connecting');
    await settle(page, 'request_connection', { ok: 'accepted' });
    assert.deepEqual(await calls(page, 'disconnect_device'), [{ ip: ALPHA.ip }]);
    assert.equal(await screen(page), 'home');
    await page.closeAll();
  });
});

describe('the page lets a connection go only with the native side', () => {
  const cases = [
    {
      name: 'the network goes while our request waits',
      setup: async (page) => {
        await page.locator('.transfer-files').click();
        await advance(page, 10);
      },
      drop: (page) => page.context().setOffline(true),
      disconnected: [{ ip: ALPHA.ip }],
    },
    {
      name: 'the network goes while a file comes in',
      setup: async (page) => {
        await fire(page, 'transfer_requested', offer({ request_id: 'offer-9' }));
        await advance(page, 10);
        await toastButton(page, 'Accept').click();
        await advance(page, 10);
      },
      drop: (page) => page.context().setOffline(true),
      disconnected: [{ ip: ALPHA.ip }],
    },
    {
      name: "Beta's offer is accepted while our request to Alpha waits",
      setup: async (page) => {
        await fire(page, 'transfer_requested', offer({ device_name: 'Beta', ip: BETA.ip }));
        await advance(page, 10);
        await page.locator('.transfer-files').click();
        await advance(page, 10);
      },
      drop: (page) => toastButton(page, 'Accept').click(),
      disconnected: [{ ip: ALPHA.ip }],
    },
    {
      name: "Alpha's connection is lost (it is gone already)",
      setup: async (page) => {
        await page.locator('.transfer-files').click();
        await advance(page, 10);
      },
      drop: (page) => fire(page, 'connection_lost', { ip: ALPHA.ip }),
      disconnected: [],
    },
  ];
  for (const c of cases) {
    test(`${c.name}: disconnect_device ${JSON.stringify(c.disconnected)}`, async () => {
      const page = await connectedWithFiles(open, ['/home/u/report.pdf']);
      await listDevices(page, [ALPHA, BETA]);
      await c.setup(page);
      await c.drop(page);
      await advance(page, 10);
      assert.deepEqual(await calls(page, 'disconnect_device'), c.disconnected);
      await page.closeAll();
    });
  }
});

describe('the main page tells the floating window when the transfer it follows is over', () => {
  // Each row: what runs, then what ends it (or not), and how many times the
  // floating window is told.
  const sending = async (page) => {
    await page.locator('.transfer-files').click();
    await advance(page, 10);
  };
  const rows = [
    ['the peer refuses', sending, (page) => fire(page, 'transfer_rejected', {}), 1],
    ['the transfer completes', sending, (page) => fire(page, 'transfer_complete', {}), 1],
    ['the transfer is cancelled', sending, (page) => fire(page, 'transfer_cancelled', {}), 1],
    ['the followed connection is lost', sending, (page) => fire(page, 'connection_lost', { ip: ALPHA.ip }), 1],
    ['the network goes', sending, (page) => page.context().setOffline(true), 1],
    ["another peer's connection is lost", sending, (page) => fire(page, 'connection_lost', { ip: GAMMA_IP }), 0],
    ['the answer only comes late (45 s)', sending, (page) => advance(page, SEND_REQUEST_MS + 10), 0],
    ['nothing was running: a loss', async () => {}, (page) => fire(page, 'connection_lost', { ip: ALPHA.ip }), 0],
  ];
  for (const [name, start, end, want] of rows) {
    test(`${name}: told ${want} time(s)`, async () => {
      const page = await connectedWithFiles(open, ['/home/u/report.pdf']);
      await start(page);
      assert.equal(await ended(page), 0);
      await end(page);
      await advance(page, 10);
      assert.equal(await ended(page), want);
      await page.closeAll();
    });
  }

  test('a floating window that says it listens is told at once when nothing runs here any more, else nothing', async () => {
    const page = await connectedWithFiles(open, ['/home/u/report.pdf']);
    await page.locator('.transfer-files').click();
    await advance(page, 10);
    await fire(page, 'floating_window_ready', {});
    await advance(page, 10);
    assert.equal(await ended(page), 0, 'the request still runs');
    await fire(page, 'transfer_rejected', {});
    await advance(page, 10);
    assert.equal(await ended(page), 1);
    await fire(page, 'floating_window_ready', {});
    await advance(page, 10);
    assert.equal(await ended(page), 2, 'told again');
    await page.closeAll();
  });
});
