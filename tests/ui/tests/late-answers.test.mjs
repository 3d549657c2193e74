// A prompt or a pending answer acts only on the moment it was made for: a
// connection prompt's choices follow the state as it is now, the file picker's
// late answer never rewrites a screen that came meanwhile, an offer the peer
// withdrew or offered anew can no longer be answered.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { advance } from '../lib/harness.mjs';
import {
  ALPHA,
  BETA,
  calls,
  cards,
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
  settle,
  titled,
  toastButton,
  toasts,
} from '../lib/mainPage.mjs';

const { open } = mainWindowSuite();

const OFFER_MS = 30000;

const buttonsOf = async (page, message) => (await prompts(page)).find((p) => p.message === message)?.buttons;
const BETA_ASKS = 'Beta wants to connect.';

describe("a connection prompt offers what the moment allows, not what its arrival did", () => {
  test('shown while idle: Busy and no Accept once a send runs, Accept again once it is over', async () => {
    const page = await open({ answers: { 'plugin:dialog|open': { ok: ['/home/u/a.txt'] } } });
    await listDevices(page, [ALPHA, BETA]);
    await fire(page, 'connection_requested', connectionRequest());
    await advance(page, 10);
    assert.deepEqual(await buttonsOf(page, BETA_ASKS), ['Reject', 'Accept']);

    await connectTo(page, 'Alpha');
    assert.deepEqual(await buttonsOf(page, BETA_ASKS), ['Reject', 'Busy', 'Accept'], 'connected, nothing running');

    await page.locator('.select-files').click();
    await advance(page, 10);
    await page.locator('.transfer-files').click();
    await advance(page, 10);
    assert.deepEqual(await buttonsOf(page, BETA_ASKS), ['Reject', 'Busy'], 'a send is under way: Accept would drop it');
    await fire(page, 'transfer_progress', progress('a.txt', 40, 400, 1000));
    await advance(page, 10);
    assert.deepEqual(await buttonsOf(page, BETA_ASKS), ['Reject', 'Busy']);

    await fire(page, 'transfer_complete', {});
    await advance(page, 10);
    assert.deepEqual(await buttonsOf(page, BETA_ASKS), ['Reject', 'Busy', 'Accept'], 'over: Accept is back');
    await page.closeAll();
  });
});

describe("the file picker's answer is for the screen it was opened on", () => {
  test('an offer auto-accepted while it was open: the receive screen stays, the picked file waits in the lobby, no offered name is ever sent as a path', async () => {
    const page = await open({
      storage: { 'quillet-autoaccept': 'true' },
      answers: { 'plugin:dialog|open': { defer: true } },
    });
    await listDevices(page, [ALPHA]);
    await connectTo(page, 'Alpha');
    await page.locator('.select-files').click();
    await advance(page, 10);
    await fire(page, 'transfer_requested', offer());
    await advance(page, 10);
    assert.equal(await screen(page), 'receive');

    await settle(page, 'plugin:dialog|open', { ok: ['/home/u/picked.txt'] });
    assert.equal(await screen(page), 'receive', 'the receive screen stays');
    assert.deepEqual((await cards(page)).map((c) => c.name), ['holiday.jpg', 'notes.txt']);
    assert.equal((await toasts(page)).at(-1).title, 'Added to Lobby');

    // Once the transfer is over, the picked file is offered, and only it.
    await fire(page, 'transfer_complete', {});
    await advance(page, 200);
    assert.equal(await screen(page), 'send');
    assert.deepEqual((await cards(page)).map((c) => c.name), ['picked.txt']);
    await page.locator('.transfer-files').click();
    await advance(page, 10);
    assert.deepEqual((await calls(page, 'send_files')).map((a) => a.filePaths), [['/home/u/picked.txt']]);
    await page.closeAll();
  });

  test('the connection lost while it was open: no send screen without a device, the file waits in the lobby', async () => {
    const page = await open({ answers: { 'plugin:dialog|open': { defer: true } } });
    await listDevices(page, [ALPHA]);
    await connectTo(page, 'Alpha');
    await page.locator('.select-files').click();
    await advance(page, 10);
    await fire(page, 'connection_lost', { ip: ALPHA.ip });
    await advance(page, 10);
    await settle(page, 'plugin:dialog|open', { ok: ['/home/u/picked.txt'] });
    assert.equal(await screen(page), 'home');
    assert.equal(await page.locator('.send-view').count(), 0);
    assert.deepEqual(await page.locator('.lobby-card .lobby-chip-name').allTextContents(), ['picked.txt']);
    // The next connection takes it.
    await connectTo(page, 'Alpha');
    await advance(page, 200);
    assert.equal(await screen(page), 'send');
    assert.deepEqual((await cards(page)).map((c) => c.name), ['picked.txt']);
    await page.closeAll();
  });

  test('still on the same screen: the picked files join the selection as ever', async () => {
    const page = await open({ answers: { 'plugin:dialog|open': { defer: true } } });
    await listDevices(page, [ALPHA]);
    await connectTo(page, 'Alpha');
    await page.locator('.select-files').click();
    await advance(page, 10);
    await settle(page, 'plugin:dialog|open', { ok: ['/home/u/picked.txt'] });
    assert.deepEqual((await cards(page)).map((c) => c.name), ['picked.txt']);
    assert.equal(await titled(page, 'Added to Lobby'), 0);
    await page.closeAll();
  });
});

describe('an offer ends when its peer withdraws it or offers anew', () => {
  test('withdrawn (transfer_cancelled): its prompt goes, no receive screen, no refusal or timeout later, the next offer is asked', async () => {
    const page = await open();
    await listDevices(page, [ALPHA]);
    await connectTo(page, 'Alpha');
    await fire(page, 'transfer_requested', offer());
    await advance(page, 10);
    assert.equal((await prompts(page)).length, 1);
    await fire(page, 'transfer_cancelled', {});
    await advance(page, 10);
    assert.deepEqual(await prompts(page), []);
    assert.equal(await screen(page), 'send');
    await advance(page, OFFER_MS + 1000);
    assert.deepEqual(await calls(page, 'reject_transfer'), []);
    assert.equal(await titled(page, 'Timeout'), 0);

    await fire(page, 'transfer_requested', offer({ request_id: 'offer-2' }));
    await advance(page, 10);
    assert.equal(await refusedAsBusy(page), 0, 'not refused as underway');
    await toastButton(page, 'Accept').click();
    await advance(page, 10);
    assert.equal(await screen(page), 'receive');
    await page.closeAll();
  });

  test('with no peer followed, a withdrawal (which names no peer) ends the open offers', async () => {
    const page = await open();
    await fire(page, 'transfer_requested', offer());
    await advance(page, 10);
    await fire(page, 'transfer_cancelled', {});
    await advance(page, 10);
    assert.deepEqual(await prompts(page), []);
    await page.closeAll();
  });

  test('offered anew: only the newest prompt, its files listed once accepted; the earlier one never answers', async () => {
    const page = await open();
    await listDevices(page, [ALPHA]);
    await connectTo(page, 'Alpha');
    await fire(page, 'transfer_requested', offer());
    await advance(page, 10);
    await advance(page, 20000);
    await fire(page, 'transfer_requested', offer({ request_id: 'offer-2', files: [{ name: 'later.pdf', size: 5000 }] }));
    await advance(page, 10);
    assert.deepEqual((await prompts(page)).map((p) => p.message), ['Alpha wants to send 1 files.']);

    // The first offer's 30 s pass in the middle of this one: nothing answers it.
    await advance(page, 11000);
    assert.deepEqual(await calls(page, 'reject_transfer'), []);
    assert.equal(await titled(page, 'Timeout'), 0);
    await toastButton(page, 'Accept').click();
    await advance(page, 10);
    assert.equal(await screen(page), 'receive');
    assert.deepEqual((await cards(page)).map((c) => c.name), ['later.pdf']);
    await page.closeAll();
  });

  test("another peer's offer leaves the first peer's prompt", async () => {
    const page = await open();
    await fire(page, 'transfer_requested', offer());
    await advance(page, 10);
    await fire(page, 'transfer_requested', offer({ request_id: 'offer-b', device_name: 'Beta', ip: BETA.ip }));
    await advance(page, 10);
    assert.deepEqual((await prompts(page)).map((p) => p.message), ['Alpha wants to send 2 files.', 'Beta wants to send 2 files.']);
    await page.closeAll();
  });
});
