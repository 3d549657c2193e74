// Test harness: a static server on 127.0.0.1 for ui/dist (and the component
// fixture), Debian's chromium driven by playwright-core, and a stub of the
// shell bridge installed before the page's own scripts.

import { createServer } from 'node:http';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize, resolve, sep } from 'node:path';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
export const REPO = resolve(here, '..', '..', '..');
export const DIST = join(REPO, 'ui', 'dist');
export const UI_SRC = join(REPO, 'ui', 'src');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.ttf': 'font/ttf',
  '.png': 'image/png',
  '.wav': 'audio/wav',
  '.json': 'application/json',
};

function serveFile(res, root, urlPath) {
  const rel = normalize(decodeURIComponent(urlPath)).replace(/^([/\\])+/, '');
  const file = join(root, rel);
  if (!(file + sep).startsWith(root + sep) && file !== root) return false;
  if (!existsSync(file) || !statSync(file).isFile()) return false;
  res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream', 'cache-control': 'no-store' });
  res.end(readFileSync(file));
  return true;
}

/**
 * Serves `mounts` ({'/prefix/': dir}) and everything else from ui/dist, on the
 * loopback address only. The query string is not part of the path, as in the
 * program's own asset lookup.
 */
export async function startServer(mounts = {}) {
  const server = createServer((req, res) => {
    const path = new URL(req.url, 'http://127.0.0.1').pathname;
    for (const [prefix, dir] of Object.entries(mounts)) {
      if (path.startsWith(prefix) && serveFile(res, dir, path.slice(prefix.length))) return;
    }
    const target = path === '/' ? '/index.html' : path;
    if (!serveFile(res, DIST, target)) {
      res.writeHead(404, { 'content-type': 'text/plain' });
      res.end('not found');
    }
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}`, close: () => new Promise((ok) => server.close(ok)) };
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.QUILLET_CHROMIUM || '/usr/bin/chromium',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--autoplay-policy=no-user-gesture-required',
    ],
  });
}

/**
 * The shell bridge as the page sees it, plus `window.__stub` for the tests:
 * `calls` (every invocation, in order), `answers` (command -> {ok} | {err} |
 * {hang: true} | {defer: true}: held until `settle(command, {ok} | {err})`),
 * `fire(event, payload)`, `emitted`, and the sound recorder
 * `sounds` (files played and oscillators started).
 */
function installStub(cfg) {
  const calls = [];
  const emitted = [];
  const listeners = new Map();
  let nextId = 1;
  const stub = {
    calls,
    emitted,
    answers: Object.assign({}, cfg.answers || {}),
    sounds: [],
    contexts: 0,
    resumed: 0,
    fire(event, payload) {
      const m = listeners.get(event);
      if (!m) return 0;
      for (const h of [...m.values()]) h({ event, payload });
      return m.size;
    },
    listenerCount(event) {
      const m = listeners.get(event);
      return m ? m.size : 0;
    },
    callsOf(cmd) {
      return calls.filter((c) => c.cmd === cmd);
    },
    // Invocations answered {defer: true}, oldest first, until settled.
    deferred: [],
    settle(cmd, answer) {
      const at = stub.deferred.findIndex((d) => d.cmd === cmd);
      if (at < 0) return false;
      const [d] = stub.deferred.splice(at, 1);
      if ('err' in answer) d.reject(answer.err);
      else d.resolve(answer.ok === undefined ? null : answer.ok);
      return true;
    },
  };
  window.__stub = stub;
  window.__QUILLET_INTERNALS__ = {
    windowLabel: cfg.windowLabel || 'main',
    invoke(cmd, args) {
      calls.push({ cmd, args: args === undefined ? null : JSON.parse(JSON.stringify(args)) });
      const a = Object.prototype.hasOwnProperty.call(stub.answers, cmd)
        ? stub.answers[cmd]
        : { err: `Command ${cmd} not found` };
      if (a.hang) return new Promise(() => {});
      if (a.defer) return new Promise((resolve, reject) => stub.deferred.push({ cmd, resolve, reject }));
      return 'err' in a ? Promise.reject(a.err) : Promise.resolve(a.ok === undefined ? null : a.ok);
    },
    listen(event, handler) {
      const id = nextId++;
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(id, handler);
      return Promise.resolve(id);
    },
    unlisten(event, id) {
      const m = listeners.get(event);
      if (m) m.delete(id);
    },
    emit(event, payload) {
      emitted.push({ event, payload });
      stub.fire(event, payload);
      return Promise.resolve();
    },
  };

  // Local storage as the test wants it, once per page (not again on reload).
  if (cfg.storage && !sessionStorage.getItem('__stub_storage_set')) {
    localStorage.clear();
    for (const [k, v] of Object.entries(cfg.storage)) localStorage.setItem(k, v);
    sessionStorage.setItem('__stub_storage_set', '1');
  }

  // Sounds: a recording stand-in for the audio element and the audio context.
  const mode = cfg.audio || 'ok';
  if (mode !== 'real') {
    window.Audio = function Audio(url) {
      if (mode === 'throw') throw new Error('no audio output');
      const rec = { kind: 'file', url, volume: 1, played: false };
      stub.sounds.push(rec);
      return {
        set volume(v) {
          rec.volume = v;
        },
        get volume() {
          return rec.volume;
        },
        play() {
          rec.played = true;
          return mode === 'refuse' ? Promise.reject(new DOMException('play() refused', 'NotAllowedError')) : Promise.resolve();
        },
      };
    };
    const param = (rec, name) => ({
      setValueAtTime: (v, t) => rec.ops.push([name, 'set', v, t]),
      linearRampToValueAtTime: (v, t) => rec.ops.push([name, 'linear', v, t]),
      exponentialRampToValueAtTime: (v, t) => rec.ops.push([name, 'exp', v, t]),
    });
    class FakeAudioContext {
      constructor() {
        stub.contexts++;
        this.state = cfg.audioContextState || 'running';
        this.currentTime = 10;
        this.destination = { destination: true };
      }
      resume() {
        stub.resumed++;
        this.state = 'running';
        return Promise.resolve();
      }
      createOscillator() {
        const rec = { kind: 'tone', type: null, ops: [], start: null, stop: null, toDestination: false };
        stub.sounds.push(rec);
        this._last = rec;
        return {
          frequency: param(rec, 'freq'),
          set type(v) {
            rec.type = v;
          },
          connect() {},
          start: (t) => (rec.start = t),
          stop: (t) => (rec.stop = t),
        };
      }
      createGain() {
        const rec = this._last;
        const ctx = this;
        return {
          gain: param(rec, 'gain'),
          connect(d) {
            rec.toDestination = d === ctx.destination;
          },
        };
      }
    }
    if (mode === 'none') {
      delete window.AudioContext;
      delete window.webkitAudioContext;
    } else {
      window.AudioContext = FakeAudioContext;
    }
  }
}

/**
 * A fresh browser context and page with the stub installed and the clock
 * paused at a fixed time, so timers run only when a test moves the clock.
 * Options: answers, windowLabel, storage, audio ('ok' | 'refuse' | 'throw' |
 * 'none' | 'real'), audioContextState, viewport, deviceScaleFactor.
 */
export async function openPage(browser, options = {}) {
  const context = await browser.newContext({
    viewport: options.viewport ?? { width: 1100, height: 760 },
    deviceScaleFactor: options.deviceScaleFactor ?? 1,
  });
  // Nothing leaves the machine: the pages only ever load from the loopback server.
  await context.route(/^(?!http:\/\/127\.0\.0\.1:)/, (route) => route.abort());
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  // The installed clock runs until it is paused, and pausing cannot go back:
  // start it an hour early so that a loaded machine cannot run it past the
  // pause. Nothing is loaded yet, so no timer fires on the way.
  await page.clock.install({ time: new Date('2026-01-05T09:00:00Z') });
  await page.clock.pauseAt(new Date('2026-01-05T10:00:01Z'));
  await page.addInitScript(installStub, {
    answers: options.answers ?? {},
    windowLabel: options.windowLabel ?? 'main',
    storage: options.storage ?? null,
    audio: options.audio ?? 'ok',
    audioContextState: options.audioContextState ?? 'running',
  });
  page.errors = errors;
  page.closeAll = () => context.close();
  return page;
}

/** Runs the page's timers and promise callbacks for `ms` milliseconds of page time. */
export async function advance(page, ms) {
  await page.clock.runFor(ms);
}

/**
 * Reads with READ until ACCEPT takes what it read or WITHIN real milliseconds
 * have passed, and answers the last reading, for the test to assert on. The
 * page's clock does not move meanwhile: this waits only for what a loaded
 * machine may deliver late (input handled, a render), never for a timer.
 */
export async function eventually(read, accept, within = 5000) {
  const end = Date.now() + within;
  for (;;) {
    const value = await read();
    if (accept(value) || Date.now() > end) return value;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

export const stub = (page) => page.evaluate(() => ({ calls: window.__stub.calls, sounds: window.__stub.sounds, emitted: window.__stub.emitted }));

/**
 * Builds a component fixture page (ui/src components without the app around
 * them) from one of the entries in tests/ui/fixture.
 */
export async function buildFixture(entry = 'fixture.tsx') {
  const { build } = await import('esbuild');
  const out = mkdtempSync(join(tmpdir(), 'quillet-ui-fixture-'));
  await build({
    entryPoints: [join(here, '..', 'fixture', entry)],
    bundle: true,
    format: 'esm',
    outdir: out,
    entryNames: 'fixture',
    assetNames: '[name]',
    publicPath: '/fixture/',
    jsx: 'automatic',
    jsxImportSource: 'preact',
    nodePaths: [join(REPO, 'ui', 'node_modules')],
    loader: { '.png': 'file', '.ttf': 'file' },
    logLevel: 'error',
  });
  const { copyFileSync } = await import('node:fs');
  copyFileSync(join(here, '..', 'fixture', 'index.html'), join(out, 'index.html'));
  return out;
}

/**
 * For a test file: before its tests, serves ui/dist (with the fixture built
 * from `fixtureEntry` under /fixture/, when one is named) and launches the
 * browser; after them, ends both. The returned object's `browser` and `url`
 * are set once the first test runs.
 */
export function useBrowserAndServer(fixtureEntry = null) {
  const shared = { browser: null, url: null };
  let server = null;
  let fixtureDir = null;
  before(async () => {
    if (fixtureEntry) fixtureDir = await buildFixture(fixtureEntry);
    server = await startServer(fixtureDir ? { '/fixture/': fixtureDir } : {});
    shared.url = server.url;
    shared.browser = await launchBrowser();
  });
  after(async () => {
    await shared.browser?.close();
    await server?.close();
    if (fixtureDir) rmSync(fixtureDir, { recursive: true, force: true });
  });
  return shared;
}

/** Compiles one TypeScript module of ui/src for node and imports it. */
export async function importUiModule(relPath) {
  const { build } = await import('esbuild');
  const out = mkdtempSync(join(tmpdir(), 'quillet-ui-module-'));
  const file = join(out, 'module.mjs');
  await build({
    entryPoints: [join(UI_SRC, relPath)],
    bundle: true,
    format: 'esm',
    platform: 'neutral',
    outfile: file,
    nodePaths: [join(REPO, 'ui', 'node_modules')],
    logLevel: 'error',
  });
  return import(file);
}

/** useBrowserAndServer for a test file of one component fixture (see openFixture). */
export const fixtureSuite = (entry) => useBrowserAndServer(entry);

/** A fresh page of the suite's fixture (openPage options), its console lines kept on page.consoleLines. */
export async function openFixture(suite, options = {}) {
  const page = await openPage(suite.browser, options);
  page.consoleLines = [];
  page.on('console', (m) => page.consoleLines.push(m.text()));
  await page.goto(`${suite.url}/fixture/index.html`);
  await advance(page, 20);
  return page;
}
