// The page letting a peer go on its own (Disconnect, the network going,
// accepting another peer's connection or offer): that peer's unanswered offers
// go with it, and an answer that reaches no session (an accept, a cancel) is
// told as such instead of opening or keeping a screen that waits for nothing.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { advance } from '../lib/harness.mjs';
import {
  ALPHA,
  BETA,
  calls,
  cards,
  connectedWithFiles,
  connectionRequest,
  connectTo,
  fire,
  listDevices,
  mainWindowSuite,
  offer,
  progress,
  prompts,
  refusedAsBusy,
  screen,
  titled,
  toastButton,
  toasts,
} from '../lib/mainPage.mjs';

const { open } = mainWindowSuite();

const OFFER_MS = 30000;
const NO_SESSION = 'No active connection to device';

const pill = (page) => page.locator('.device-pill').textContent();
const alphaOffer = offer({ device_name: 'Alpha Phone' });

/** Confirms the send screen's Disconnect. */
async function disconnectConfirmed(page) {
  await page.locator('.back-button').click();
  await page.locator('.dialog-confirm').click();
  await advance(page, 10);
}

describe("the page lets a peer go: that peer's offers go with it", () => {
  // Connected to Alpha, whose offer is on screen; then the page lets Alpha go.
  const ways = [
    {
      name: 'the network goes',
      letGo: async (page) => {
        await page.context().setOffline(true);
        await advance(page, 10);
      },
      screen: 'home',
    },
    { name: 'Disconnect is confirmed', letGo: disconnectConfirmed, screen: 'home', told: 'Disconnected' },
    {
      name: "another peer's connection prompt is accepted",
      letGo: async (page) => {
        await fire(page, 'connection_requested', connectionRequest());
        await advance(page, 10);
        await toastButton(page, 'Accept').click();
        await advance(page, 210);
      },
      screen: 'send',
      pill: 'Beta',
    },
    {
      name: "another peer's offer is accepted",
      letGo: async (page) => {
        await fire(page, 'transfer_requested', offer({ request_id: 'offer-b', device_name: 'Beta', ip: BETA.ip }));
        await advance(page, 10);
        await toastButton(page, 'Accept').click();
        await advance(page, 10);
      },
      screen: 'receive',
      pill: 'Beta',
    },
  ];
  for (const w of ways) {
    test(`${w.name}: Alpha is disconnected, its prompt goes, and nothing answers it later`, async () => {
      const page = await open();
      await listDevices(page, [ALPHA, BETA]);
      await connectTo(page, 'Alpha');
      await fire(page, 'transfer_requested', alphaOffer);
      await advance(page, 10);
      assert.deepEqual((await prompts(page)).map((p) => p.message), ['Alpha Phone wants to send 2 files.']);

      await w.letGo(page);
      assert.deepEqual(await calls(page, 'disconnect_device'), [{ ip: ALPHA.ip }]);
      assert.deepEqual(await prompts(page), [], "Alpha's prompt went with Alpha");
      assert.equal(await screen(page), w.screen);
      if (w.pill) assert.equal(await pill(page), w.pill);
      // What the action itself says stays; letting go adds no toast of its own.
      assert.equal(await titled(page, 'Disconnected'), w.told === 'Disconnected' ? 1 : 0);

      // Its timer went too: no refusal to a peer without a session, no late "Timeout".
      await advance(page, OFFER_MS + 1000);
      assert.equal(await titled(page, 'Timeout'), 0);
      assert.deepEqual(await calls(page, 'reject_transfer'), []);
      assert.deepEqual(
        (await calls(page, 'accept_transfer')).filter((a) => a.ip === ALPHA.ip),
        [],
        "nothing accepted Alpha's offer",
      );
      await page.closeAll();
    });
  }

  test("a prompt of a peer still connected stays answerable when another peer is let go", async () => {
    const page = await open();
    await listDevices(page, [ALPHA, BETA]);
    await connectTo(page, 'Alpha');
    // Beta's offer waits while the page drops Alpha for Beta's connection.
    await fire(page, 'transfer_requested', offer({ request_id: 'offer-b', device_name: 'Beta', ip: BETA.ip }));
    await advance(page, 10);
    await fire(page, 'connection_requested', connectionRequest({ request_id: 'req-b' }));
    await advance(page, 10);
    await toastButton(page, 'Accept').click();
    await advance(page, 210);
    assert.deepEqual((await prompts(page)).map((p) => p.message), ['Beta wants to send 2 files.']);
    await toastButton(page, 'Accept').click();
    await advance(page, 10);
    assert.deepEqual(await calls(page, 'accept_transfer'), [{ ip: BETA.ip }]);
    assert.equal(await screen(page), 'receive');
    await page.closeAll();
  });
});

describe('an accept that fails', () => {
  for (const error of [NO_SESSION, 'Update required']) {
    test(`"${error}": told, and the screen stays as it was`, async () => {
      const page = await open({ answers: { accept_transfer: { err: error } } });
      await listDevices(page, [ALPHA, BETA]);
      await connectTo(page, 'Alpha');
      await fire(page, 'transfer_requested', alphaOffer);
      await advance(page, 10);
      await toastButton(page, 'Accept').click();
      await advance(page, 10);
      assert.deepEqual((await toasts(page)).at(-1), { type: 'error', title: 'Error', message: error, buttons: [] });
      assert.equal(await screen(page), 'send');
      assert.equal(await pill(page), 'Alpha');
      assert.equal(await page.locator('.app-sidebar').count(), 0);
      // Nothing was left running: the next offer is put to the user, not refused as busy.
      await fire(page, 'transfer_requested', offer({ request_id: 'offer-2' }));
      await advance(page, 10);
      assert.equal((await prompts(page)).length, 1);
      assert.equal(await refusedAsBusy(page), 0);
      await page.closeAll();
    });
  }

  test('auto-accept whose accept fails: told, home stays', async () => {
    const page = await open({ storage: { 'quillet-autoaccept': 'true' }, answers: { accept_transfer: { err: NO_SESSION } } });
    await fire(page, 'transfer_requested', alphaOffer);
    await advance(page, 10);
    assert.deepEqual((await toasts(page)).at(-1), { type: 'error', title: 'Error', message: NO_SESSION, buttons: [] });
    assert.equal(await screen(page), 'home');
    await page.closeAll();
  });
});

describe('Cancel on a screen whose session is gone', () => {
  const cancelConfirmed = async (page) => {
    await page.locator('.cancel-transfer').click();
    await page.locator('.dialog-confirm').click();
    await advance(page, 10);
  };
  const screens = [
    {
      name: 'receiving',
      start: async (page) => {
        await fire(page, 'transfer_requested', alphaOffer);
        await advance(page, 10);
        await toastButton(page, 'Accept').click();
        await advance(page, 10);
        assert.equal(await screen(page), 'receive');
      },
      cards: [],
    },
    {
      name: 'sending',
      start: async (page) => {
        await page.locator('.transfer-files').click();
        await advance(page, 10);
        await fire(page, 'transfer_progress', progress('report.pdf', 40, 400, 1000));
        await advance(page, 10);
      },
      cards: ['report.pdf'],
    },
  ];
  for (const c of screens) {
    test(`${c.name}: the screen is left as a completed cancel leaves it`, async () => {
      const page = await connectedWithFiles(open, ['/home/u/report.pdf'], { cancel_transfer: { err: NO_SESSION } });
      await c.start(page);
      await cancelConfirmed(page);
      assert.deepEqual(await calls(page, 'cancel_transfer'), [{ ip: ALPHA.ip }]);
      assert.equal(await screen(page), 'send');
      assert.deepEqual((await cards(page)).map((x) => x.name), c.cards);
      assert.equal(await page.locator('.cancel-transfer').count(), 0, 'nothing runs any more');
      assert.equal(await titled(page, 'Cancelling'), 0, 'no cancel is under way');
      await page.closeAll();
    });
  }

  test('a cancel that reaches its session keeps waiting for the end the session tells', async () => {
    const page = await connectedWithFiles(open, ['/home/u/report.pdf']);
    await page.locator('.transfer-files').click();
    await advance(page, 10);
    await fire(page, 'transfer_progress', progress('report.pdf', 40, 400, 1000));
    await advance(page, 10);
    await cancelConfirmed(page);
    assert.equal(await titled(page, 'Cancelling'), 1);
    assert.equal(await page.locator('.cancel-transfer').count(), 1, 'still running until transfer_cancelled');
    await fire(page, 'transfer_cancelled', {});
    await advance(page, 10);
    assert.equal(await page.locator('.cancel-transfer').count(), 0);
    await page.closeAll();
  });
});
