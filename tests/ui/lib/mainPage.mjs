// The main window's page with the stubbed shell, past its splash, and small
// readers of what it shows and what it asked the shell to do.

import { after, before } from 'node:test';
import { advance, launchBrowser, openPage, startServer } from './harness.mjs';

export const SPLASH_MS = 2200;
export const POLL_MS = 2000;

/** Native answers every main-window test starts from; a test overrides what it needs. */
export const BASE_ANSWERS = {
  get_device_name: { ok: 'This PC' },
  get_nearby_devices: { ok: [] },
  get_initial_shared_files: { ok: [] },
  scan_devices: { ok: null },
  clear_discovered_devices: { ok: null },
  remove_discovered_device: { ok: null },
  disconnect_device: { ok: null },
  accept_connection: { ok: null },
  reject_connection: { ok: null },
  busy_connection: { ok: null },
  accept_transfer: { ok: null },
  reject_transfer: { ok: null },
  cancel_transfer: { ok: null },
  send_files: { ok: null },
  get_file_size: { ok: 1000 },
  show_floating_window: { ok: null },
  close_floating_window: { ok: null },
  'plugin:notification|is_permission_granted': { ok: true },
  'plugin:notification|notify': { ok: null },
  'plugin:window|is_minimized': { ok: false },
  'plugin:window|is_focused': { ok: true },
};

export const device = (over = {}) => ({ id: 'id-a', name: 'Alpha', platform: 'windows', ip: '10.77.0.11', port: 45821, os: 'Windows 11', mac: 'Unknown MAC', ...over });

/** Opens index.html with the answers, lets the splash go and, unless told otherwise, runs the first poll. */
export async function openMain(browser, server, { answers = {}, storage, viewport, firstPoll = true, focused = true } = {}) {
  const page = await openPage(browser, { answers: { ...BASE_ANSWERS, ...answers }, storage, viewport });
  // Whether the page has the focus decides most desktop notifications; tests set it through window.__focus.
  await page.addInitScript((f) => {
    window.__focus = f;
    document.hasFocus = () => window.__focus;
  }, focused);
  await page.goto(server.url + '/index.html');
  await advance(page, firstPoll ? SPLASH_MS + 10 : SPLASH_MS);
  return page;
}

export const setFocus = (page, focused) => page.evaluate((f) => (window.__focus = f), focused);
export const setAnswer = (page, cmd, answer) => page.evaluate(([c, a]) => (window.__stub.answers[c] = a), [cmd, answer]);
export const fire = (page, event, payload) => page.evaluate(([e, p]) => window.__stub.fire(e, p), [event, payload]);
/** Answers the oldest held invocation of `cmd` (one answered {defer: true}) with {ok} or {err}; then lets the page run. */
export async function settle(page, cmd, answer) {
  const done = await page.evaluate(([c, a]) => window.__stub.settle(c, a), [cmd, answer]);
  if (!done) throw new Error(`no held ${cmd} to answer`);
  await advance(page, 10);
}
export const calls = (page, cmd) => page.evaluate((c) => window.__stub.calls.filter((x) => x.cmd === c).map((x) => x.args), cmd);
export const commandNames = (page) => page.evaluate(() => window.__stub.calls.map((x) => x.cmd));
export const desktopBodies = (page) =>
  page.evaluate(() => window.__stub.calls.filter((x) => x.cmd === 'plugin:notification|notify').map((x) => x.args.options.body));
export const toasts = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('.notification-container .notification-toast')].map((el) => ({
      type: [...el.classList].find((c) => c.startsWith('notification-') && c !== 'notification-toast')?.slice('notification-'.length),
      title: el.querySelector('.notification-title')?.textContent,
      message: el.querySelector('.notification-message')?.textContent ?? null,
      buttons: [...el.querySelectorAll('.notification-actions button')].map((b) => b.textContent),
    })),
  );
export const lastToast = async (page) => (await toasts(page)).at(-1);
/** The prompts on screen (request toasts), oldest first. */
export const prompts = async (page) => (await toasts(page)).filter((t) => t.type === 'request');
/** How many toasts on screen bear the title. */
export const titled = async (page, title) => (await toasts(page)).filter((t) => t.title === title).length;
/** The warnings of offers refused because a transfer runs (their prompts bear the same title). */
export const refusedAsBusy = async (page) => (await toasts(page)).filter((t) => t.type === 'warning' && t.title === 'Incoming Transfer').length;
export const screen = (page) => page.locator('.app-content').getAttribute('data-screen');
export const rows = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('.device-row')].map((r) => ({
      name: r.querySelector('.device-name').textContent,
      ip: r.querySelector('.device-ip').textContent,
      mac: r.querySelector('.badge-mac')?.textContent ?? null,
      os: r.querySelector('.badge-os')?.textContent ?? null,
      state: r.getAttribute('data-state'),
    })),
  );
export const rowNames = async (page) => (await rows(page)).map((r) => r.name);

/** Lists the devices through one poll. */
export async function listDevices(page, list) {
  await setAnswer(page, 'get_nearby_devices', { ok: list });
  await advance(page, POLL_MS);
}

/** Connects to the listed device of the given name; the peer accepts. */
export async function connectTo(page, name) {
  await setAnswer(page, 'request_connection', { ok: 'accepted' });
  await page.locator('.device-row', { hasText: name }).locator('.device-connect').click();
  await advance(page, 10);
}

/** A toast's button by its text ("Accept", "Busy", "Reject"), on the last toast that has it. */
export const toastButton = (page, text) => page.locator('.notification-actions button', { hasText: text }).last();

/**
 * One browser and one server for a test file; `open(options)` opens the main
 * window as openMain does.
 */
export function mainWindowSuite() {
  let browser, server;
  before(async () => {
    server = await startServer();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });
  return { open: (options) => openMain(browser, server, options) };
}

export const ALPHA = device({ id: 'a', name: 'Alpha', ip: '10.77.0.11' });
export const BETA = device({ id: 'b', name: 'Beta', ip: '10.77.0.12' });

/** A transfer_requested payload from Alpha with two files. */
export const offer = (over = {}) => ({
  request_id: 'offer-1',
  device_name: 'Alpha',
  ip: '10.77.0.11',
  chunk_size: null,
  files: [
    { name: 'holiday.jpg', size: 2097152 },
    { name: 'notes.txt', size: 300 },
  ],
  ...over,
});

/** A transfer_progress payload. */
export const progress = (filename, pct, transferred, total) => ({ filename, pct, direction: 'sending', transferred_bytes: transferred, total_bytes: total });

/** What each file card shows. */
export const cards = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('.file-card')].map((c) => ({
      name: c.querySelector('.file-card-name').textContent,
      size: c.querySelector('.file-card-size').textContent,
      pct: c.querySelector('.file-card-pct').textContent,
      status: c.querySelector('.file-card-status')?.textContent ?? null,
      done: c.querySelector('.file-card-status')?.getAttribute('data-done') ?? null,
      duration: c.querySelector('.file-card-duration')?.textContent ?? null,
      active: c.getAttribute('data-active'),
      bar: c.querySelector('.file-card-fill').style.width,
    })),
  );

/** Connected to Alpha with the given files picked (sizes from get_file_size). */
export async function connectedWithFiles(open, paths = ['/home/u/report.pdf', '/home/u/clip.mp4'], answers = {}) {
  const page = await open({ answers: { 'plugin:dialog|open': { ok: paths }, ...answers } });
  await listDevices(page, [ALPHA]);
  await connectTo(page, 'Alpha');
  await page.locator('.select-files').click();
  await advance(page, 10);
  return page;
}

/** A main window in the given state: "idle", "connected" (to Alpha, Beta listed too) or "active" (connected, sending). */
export async function pageInState(open, state) {
  const page = await open({ answers: { 'plugin:dialog|open': { ok: ['/home/u/a.txt'] } } });
  await listDevices(page, [ALPHA, BETA]);
  if (state !== 'idle') await connectTo(page, 'Alpha');
  if (state === 'active') {
    await page.locator('.select-files').click();
    await advance(page, 10);
    await page.locator('.transfer-files').click();
    await advance(page, 10);
  }
  return page;
}

/** A connection_requested payload from Beta. */
export const connectionRequest = (over = {}) => ({ request_id: 'req-1', device_name: 'Beta', ip: '10.77.0.12', os: 'Android', mac: 'x', ...over });
