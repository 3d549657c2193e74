// The settings screen and the update offer in every language of the table:
// each language's dictionary holds every key these screens look up (that the
// English one holds), and after switching through the picker no text shown is
// a raw key. A language whose dictionary is not built in yet is skipped by name.

import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { before, describe, test } from 'node:test';
import { advance, importUiModule, openPage, UI_SRC, useBrowserAndServer } from '../lib/harness.mjs';

const ALL_KEYS = readFileSync(new URL('../fixtures/dictionary-keys.txt', import.meta.url), 'utf8').trim().split('\n');

/** Every quoted key of the English dictionary in the sources of these screens: the keys they look up. */
function keysLookedUp(en) {
  const files = [
    ...readdirSync(join(UI_SRC, 'screens', 'settings')).map((f) => join(UI_SRC, 'screens', 'settings', f)),
    ...readdirSync(join(UI_SRC, 'update')).map((f) => join(UI_SRC, 'update', f)),
    join(UI_SRC, 'components', 'DividerButton.tsx'),
  ].filter((f) => /\.tsx?$/.test(f));
  const keys = new Set();
  for (const file of files) {
    for (const [, key] of readFileSync(file, 'utf8').matchAll(/['"]([a-z0-9]+(?:_[a-z0-9]+)+)['"]/g)) {
      if (Object.prototype.hasOwnProperty.call(en, key)) keys.add(key);
    }
  }
  return [...keys].sort();
}

// Loaded before the tests are declared: one test per language of the table.
const { DICTIONARIES } = await importUiModule('i18n/locales/index.ts');
const { LANGUAGES } = await importUiModule('i18n/languages.ts');
const looked = keysLookedUp(DICTIONARIES.en);

const env = useBrowserAndServer('settings-fixture.tsx');
let page;

const RELEASE = { version: '2.0.0', download_url: 'https://10.0.0.9/s.exe', file_type: 'exe', is_force_update: false, notes: 'Notes', size: '1 MB' };

/** Every text a user can read on the page: text nodes, field values and labels for assistive tools. */
const shownTexts = (page) =>
  page.evaluate(() => {
    const out = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const text = n.textContent.trim();
      if (text) out.push(text);
    }
    for (const el of document.querySelectorAll('input')) out.push(el.value);
    for (const el of document.querySelectorAll('[aria-label], [title]')) out.push(el.getAttribute('aria-label') ?? '', el.getAttribute('title') ?? '');
    return out.filter(Boolean);
  });

test('the lookup scan finds the keys of every part of these screens', () => {
  for (const key of ['nav_settings', 'settings_language', 'settings_update_idle', 'settings_update_mandatory', 'default_device_name', 'update_force_desc', 'btn_later', 'label_or_upper']) {
    assert.ok(looked.includes(key), key);
  }
});

describe('every language', () => {
  before(async () => {
    page = await openPage(env.browser, {
      answers: {
        get_device_name: { err: 'no name' },
        get_download_path: { ok: '/home/ana/Downloads/Quillet' },
        appVersion: { ok: '1.1.0' },
        is_shell_integration_registered: { ok: true },
        checkUpdate: { ok: RELEASE },
      },
    });
    await page.goto(env.url + '/fixture/index.html');
    await advance(page, 50);
    await page.evaluate(() => window.__fx.mountSettings());
    await advance(page, 200);
    // Every text of the update box, and both forms of the offer on top.
    await page.locator('.settings-check-updates').click();
    await advance(page, 50);
    await page.evaluate((u) => window.__fx.modal({ update: u }), RELEASE);
    await advance(page, 50);
  });

  for (const row of LANGUAGES) {
    test(`${row.name} (${row.code})`, async (t) => {
      const dict = DICTIONARIES[row.code];
      if (!dict) {
        t.skip(`no ${row.name} dictionary (locales/${row.code}) is built in on this branch`);
        return;
      }
      const missing = looked.filter((key) => !Object.prototype.hasOwnProperty.call(dict, key));
      assert.deepEqual(missing, [], `${row.code} lacks keys the settings screen looks up`);

      await page.evaluate(() => window.__fx.modal(null));
      await page.locator('.language-picker-head').click();
      await page.locator(`.language-option[data-code="${row.code}"]`).click();
      await advance(page, 400);
      assert.equal(await page.locator('.language-picker-current').getAttribute('data-code'), row.code);
      assert.equal(await page.locator('.settings-title').textContent(), dict.nav_settings);

      for (const update of [RELEASE, { ...RELEASE, is_force_update: true }]) {
        await page.evaluate((u) => window.__fx.modal({ update: u }), update);
        await advance(page, 20);
        const raw = (await shownTexts(page)).filter((text) => ALL_KEYS.includes(text) || /^[a-z]+(_[a-z0-9]+)+$/.test(text));
        assert.deepEqual(raw, [], `${row.code} shows raw keys`);
      }
      assert.equal(await page.locator('.update-offer-title').textContent(), dict.update_force_title);
    });
  }
});
