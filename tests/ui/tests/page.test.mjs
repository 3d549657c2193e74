// The built pages in chromium: start of the main and floating windows, the
// splash schedule, themes and languages (the updates page has a file of its own).

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { advance, importUiModule, launchBrowser, openPage, startServer } from '../lib/harness.mjs';

let browser, server;
before(async () => {
  server = await startServer();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

/** Loads a page of dist with the stub; lets the first effects run. */
async function load(path, options = {}) {
  const page = await openPage(browser, options);
  await page.goto(server.url + path);
  await advance(page, 50);
  return page;
}

const splashState = (page) =>
  page.evaluate(() => {
    const el = document.querySelector('.splash-screen');
    if (!el) return null;
    const cs = getComputedStyle(el);
    return { fading: el.getAttribute('data-fading'), pointerEvents: cs.pointerEvents, zIndex: cs.zIndex, opacity: el.style.opacity };
  });

describe('main window start', () => {
  test('the animated splash replaces the static one at once and keeps to its schedule', async () => {
    const page = await openPage(browser);
    await page.goto(server.url + '/index.html');
    // Mounted together with the application: no static splash left behind it.
    assert.equal(await page.locator('#initial-splash').count(), 0);
    assert.deepEqual(await splashState(page), { fading: 'false', pointerEvents: 'auto', zIndex: '999999', opacity: '1' });
    assert.equal(await page.locator('.splash-screen img').getAttribute('src'), '/assets/Quillet-logo-a2a060c2.png');

    await advance(page, 1699);
    assert.equal((await splashState(page)).fading, 'false');
    await advance(page, 1);
    assert.deepEqual(await splashState(page), { fading: 'true', pointerEvents: 'none', zIndex: '999999', opacity: '0' });

    await advance(page, 499);
    assert.notEqual(await splashState(page), null, 'still there at 2199 ms');
    await advance(page, 1);
    assert.equal(await splashState(page), null, 'gone at 2200 ms');

    // It does not come back.
    await advance(page, 10000);
    assert.equal(await splashState(page), null);
    assert.deepEqual(page.errors, []);
    await page.closeAll();
  });

  test('pointer input reaches the page while the splash fades', async () => {
    const page = await load('/index.html');
    const history = page.locator('.nav-item[data-tab="history"]');
    // Covered: a click lands on the splash (the page clock stands still, so it
    // cannot fade while the click is tried).
    await history.click({ trial: true, timeout: 2000 }).then(
      () => assert.fail('the splash should catch the pointer before it fades'),
      () => {},
    );
    await advance(page, 1700);
    await history.click();
    assert.equal(await history.getAttribute('data-active'), 'true');
    await page.closeAll();
  });

  test('asks for the desktop-notification permission only when it is not granted', async () => {
    for (const [granted, wantRequest] of [
      [false, true],
      [true, false],
    ]) {
      const page = await load('/index.html', {
        answers: {
          'plugin:notification|is_permission_granted': { ok: granted },
          'plugin:notification|request_permission': { ok: 'granted' },
        },
      });
      const cmds = await page.evaluate(() => window.__stub.calls.map((c) => c.cmd));
      assert.ok(cmds.includes('plugin:notification|is_permission_granted'));
      assert.equal(cmds.includes('plugin:notification|request_permission'), wantRequest, `granted=${granted}`);
      await page.closeAll();
    }
  });

  test('headings render at weight 600 even where a page asks for 700', async () => {
    const page = await load('/index.html');
    const weight = await page.evaluate(() => getComputedStyle(document.querySelector('.splash-screen h1')).fontWeight);
    assert.equal(weight, '600');
    await page.closeAll();
  });
});

describe('themes', () => {
  const vars = (page) =>
    page.evaluate(() => {
      const cs = getComputedStyle(document.documentElement);
      const v = (n) => cs.getPropertyValue(n).trim();
      return {
        attr: document.documentElement.getAttribute('data-theme'),
        bg: v('--bg-dark'),
        text: v('--text-primary'),
        accent: v('--accent-primary'),
        scheme: v('--color-scheme'),
      };
    });
  const DARK = { bg: '#0a0a0f', text: '#f8fafc', accent: '#0693ff', scheme: 'dark' };
  const LIGHT = { bg: '#f0f4f8', text: '#0f172a', accent: '#0693ff', scheme: 'light' };
  const cases = [
    ['no stored theme', {}, 'dark', DARK],
    ['stored "dark"', { 'quillet-theme': 'dark' }, 'dark', DARK],
    ['stored "light"', { 'quillet-theme': 'light' }, 'light', LIGHT],
    ['stored other text', { 'quillet-theme': 'Light' }, 'Light', DARK],
  ];
  for (const [name, storage, attr, want] of cases) {
    test(name, async () => {
      const page = await load('/index.html', { storage });
      assert.deepEqual(await vars(page), { attr, ...want });
      await page.closeAll();
    });
  }

  test('modal panels keep their own background in each theme', async () => {
    for (const [theme, bg] of [
      ['dark', 'rgb(19, 20, 31)'],
      ['light', 'rgb(255, 255, 255)'],
    ]) {
      const page = await load('/index.html', { storage: { 'quillet-theme': theme } });
      const got = await page.evaluate(() => {
        const el = document.createElement('div');
        el.className = 'modal-content';
        el.style.background = 'red';
        document.body.appendChild(el);
        return getComputedStyle(el).backgroundColor;
      });
      assert.equal(got, bg, theme);
      await page.closeAll();
    }
  });
});

describe('style sheet', () => {
  test('the font list is forced over what an element sets itself', async () => {
    const page = await load('/index.html');
    const family = await page.evaluate(() => {
      const el = document.createElement('button');
      el.style.fontFamily = 'serif';
      document.body.appendChild(el);
      return getComputedStyle(el).fontFamily;
    });
    assert.match(family, /^Poppins, "Noto Sans", "Noto Sans Devanagari", .*"Noto Sans Arabic", "Noto Sans CJK SC", -apple-system, .*sans-serif$/);
    await page.closeAll();
  });

  test('Han characters come from the CJK face of the language shown', async () => {
    const page = await load('/index.html', { storage: { 'quillet-language': 'ja' } });
    const cjkFaces = () =>
      page.evaluate(() => getComputedStyle(document.querySelector('.nav-item')).fontFamily.split(', ').filter((f) => f.includes('CJK')));
    assert.deepEqual(await cjkFaces(), ['"Noto Sans CJK JP"'], 'a stored language marks the root from the start');
    for (const [code, face] of [['en', 'Noto Sans CJK SC'], ['zh', 'Noto Sans CJK SC'], ['ko', 'Noto Sans CJK KR'], ['ar', 'Noto Sans CJK SC']]) {
      await page.evaluate((c) => (document.documentElement.dataset.language = c), code);
      assert.deepEqual(await cjkFaces(), [`"${face}"`], code);
    }
    await page.closeAll();
  });

  test('below 900 px the frame stacks and the sidebar becomes a full-width row', async () => {
    for (const [width, stacked] of [
      [899, true],
      [1000, false],
    ]) {
      const page = await load('/index.html', { viewport: { width, height: 720 } });
      const got = await page.evaluate(() => ({
        direction: getComputedStyle(document.querySelector('#root > :first-child')).flexDirection,
        sidebarWidth: document.querySelector('.app-sidebar').getBoundingClientRect().width,
        sidebarDirection: getComputedStyle(document.querySelector('.app-sidebar')).flexDirection,
      }));
      if (stacked) assert.deepEqual(got, { direction: 'column', sidebarWidth: width, sidebarDirection: 'row' });
      else assert.deepEqual(got, { direction: 'row', sidebarWidth: 260, sidebarDirection: 'column' });
      await page.closeAll();
    }
  });
});

describe('floating window', () => {
  test('renders the widget on a transparent page, with no splash and no theme attribute', async () => {
    const page = await load('/index.html?window=floating', {
      windowLabel: 'floating',
      storage: { 'quillet-theme': 'light' },
      answers: { get_current_transfer_progress: { ok: null } },
    });
    const state = await page.evaluate(() => ({
      initialSplash: !!document.getElementById('initial-splash'),
      animatedSplash: !!document.querySelector('.splash-screen'),
      widget: !!document.querySelector('.floating-widget'),
      body: document.body.style.background,
      root: document.getElementById('root').style.background,
      theme: document.documentElement.getAttribute('data-theme'),
      bg: getComputedStyle(document.documentElement).getPropertyValue('--bg-dark').trim(),
    }));
    assert.deepEqual(state, {
      initialSplash: false,
      animatedSplash: false,
      widget: true,
      body: 'transparent',
      root: 'transparent',
      theme: null,
      bg: '#0a0a0f',
    });
    await advance(page, 5000);
    assert.equal(await page.locator('.splash-screen').count(), 0);
    await page.closeAll();
  });

  test('shows the held progress and follows transfer_progress; file names stay text', async () => {
    const page = await load('/index.html?window=floating', {
      windowLabel: 'floating',
      answers: {
        get_current_transfer_progress: {
          ok: { filename: 'a.bin', pct: 40, direction: 'sending', transferred_bytes: 4, total_bytes: 10 },
        },
      },
    });
    assert.equal(await page.locator('.floating-pct').textContent(), '40%');
    const name = '<img src=x onerror="window.__pwned=1">.txt';
    await page.evaluate(
      (filename) => window.__stub.fire('transfer_progress', { filename, pct: 73, direction: 'receiving', transferred_bytes: 73, total_bytes: 100 }),
      name,
    );
    await advance(page, 50);
    assert.equal(await page.locator('.floating-pct').textContent(), '73%');
    assert.equal(await page.locator('.floating-filename').getAttribute('title'), name);
    assert.equal(await page.evaluate(() => document.querySelectorAll('img[src="x"]').length + (window.__pwned ? 1 : 0)), 0);
    await page.closeAll();
  });

  test('the main page is not taken for the floating one', async () => {
    const page = await load('/index.html?window=main');
    assert.equal(await page.locator('.floating-widget').count(), 0);
    assert.equal(await page.locator('.main-app').count(), 1);
    await page.closeAll();
  });
});

describe('languages', () => {
  const navTexts = (page) => page.locator('.nav-item').allTextContents();
  const NAV_KEYS = ['nav_home', 'nav_history', 'nav_settings', 'nav_profile', 'nav_guide', 'nav_about'];
  const ENGLISH_NAV = ['Home', 'History', 'Settings', 'Profile', 'Guide', 'About'];
  let DICTIONARIES;
  before(async () => {
    ({ DICTIONARIES } = await importUiModule('i18n/locales/index.ts'));
  });

  for (const [name, storage] of [
    ['no stored language', {}],
    ['a stored code no dictionary has', { 'quillet-language': 'xx' }],
  ]) {
    test(`${name}: the English texts show`, async () => {
      const page = await load('/index.html', { storage });
      assert.deepEqual(await navTexts(page), ENGLISH_NAV);
      await page.closeAll();
    });
  }

  test('a stored language of the table shows its own texts from the start', async () => {
    const page = await load('/index.html', { storage: { 'quillet-language': 'ja' } });
    assert.deepEqual(await navTexts(page), NAV_KEYS.map((k) => DICTIONARIES.ja[k]));
    assert.notDeepEqual(await navTexts(page), ENGLISH_NAV);
    await page.closeAll();
  });

  test('a language picked in Settings switches and is stored 400 ms later, and taken up at the next start', async () => {
    const page = await load('/index.html');
    await advance(page, 2200);
    await page.locator('.nav-item[data-tab="settings"]').click();
    await advance(page, 200);
    await page.locator('.language-picker-head').click();
    await page.locator('.language-option[data-code="de"]').click();
    await advance(page, 399);
    assert.equal(await page.evaluate(() => localStorage.getItem('quillet-language')), null);
    await advance(page, 1);
    assert.equal(await page.evaluate(() => localStorage.getItem('quillet-language')), 'de');
    assert.equal(await page.locator('.language-picker-current').getAttribute('data-code'), 'de');
    assert.deepEqual(await navTexts(page), NAV_KEYS.map((k) => DICTIONARIES.de[k]));
    assert.equal(await page.evaluate(() => document.documentElement.dataset.language), 'de');

    // The next start of the page takes the stored language up.
    await page.reload();
    await advance(page, 2300);
    await page.locator('.nav-item[data-tab="settings"]').click();
    await advance(page, 200);
    assert.equal(await page.locator('.language-picker-current').getAttribute('data-code'), 'de');
    await page.closeAll();
  });

  test('the root element keeps lang "en" whatever the language', async () => {
    const page = await load('/index.html', { storage: { 'quillet-language': 'ar' } });
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
    await page.closeAll();
  });
});
