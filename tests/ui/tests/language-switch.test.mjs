// Switching the main window through every language of the picker: each switch
// redraws the open screens in that language's texts, and no screen ever shows
// a dictionary key in place of a text.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { advance, importUiModule, launchBrowser, openPage, startServer } from '../lib/harness.mjs';

const ALL_KEYS = readFileSync(new URL('../fixtures/dictionary-keys.txt', import.meta.url), 'utf8').trim().split('\n');
const NAV_KEYS = ['nav_home', 'nav_history', 'nav_settings', 'nav_profile', 'nav_guide', 'nav_about'];

let browser, server, DICTIONARIES, LANGUAGES;
before(async () => {
  ({ DICTIONARIES } = await importUiModule('i18n/locales/index.ts'));
  ({ LANGUAGES } = await importUiModule('i18n/languages.ts'));
  server = await startServer();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

/** What the lookup shows for a key in a language: its own text, else English's. */
const shown = (code, key) => DICTIONARIES[code]?.[key] ?? DICTIONARIES.en[key];

/**
 * Every text the page shows (text nodes, and the attributes that show text),
 * trimmed, with where it was found.
 */
const visibleTexts = (page) =>
  page.evaluate(() => {
    const found = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const text = n.textContent.trim();
      if (text) found.push({ text, where: n.parentElement?.className || n.parentElement?.tagName });
    }
    for (const el of document.body.querySelectorAll('[placeholder], [title], [alt], [aria-label]')) {
      for (const attr of ['placeholder', 'title', 'alt', 'aria-label']) {
        const text = el.getAttribute(attr)?.trim();
        if (text) found.push({ text, where: `${el.tagName}[${attr}]` });
      }
    }
    return found;
  });

/** A text that is a key (or looks like one) rather than words. */
const rawKeys = (texts) =>
  texts.filter(({ text }) => ALL_KEYS.includes(text) || /^[a-z][a-z0-9]*(_[a-z0-9]+)+$/.test(text));

describe('switching languages', () => {
  test('every language of the picker redraws the sidebar in its own texts and shows no raw key on any screen', async () => {
    const page = await openPage(browser);
    await page.goto(server.url + '/index.html');
    await advance(page, 2300);
    const nav = (tab) => page.locator(`.nav-item[data-tab="${tab}"]`);
    await nav('settings').click();

    for (const { code } of LANGUAGES) {
      await page.locator('.language-picker-head').click();
      await page.locator(`.language-option[data-code="${code}"]`).click();
      await advance(page, 400);
      assert.deepEqual(
        await page.locator('.nav-item').allTextContents(),
        NAV_KEYS.map((k) => shown(code, k)),
        `sidebar after switching to ${code}`,
      );
      for (const tab of ['home', 'history', 'profile', 'guide', 'about', 'settings']) {
        await nav(tab).click();
        await advance(page, 50);
        assert.deepEqual(rawKeys(await visibleTexts(page)), [], `${code}, ${tab} screen`);
      }
    }
    await page.closeAll();
  });

  test('the key check sees a key that a screen would show raw', async () => {
    // The lookup gives the key itself when no dictionary holds it and no
    // default is passed; such a text must not slip past the check above.
    const page = await openPage(browser);
    await page.goto(server.url + '/index.html');
    await advance(page, 2300);
    await page.evaluate(() => {
      const p = document.createElement('p');
      p.textContent = 'settings_update_idle';
      document.querySelector('.app-content').appendChild(p);
      const input = document.createElement('input');
      input.placeholder = 'search_recent_transfers';
      document.querySelector('.app-content').appendChild(input);
    });
    assert.deepEqual(rawKeys(await visibleTexts(page)).map((x) => x.text), ['settings_update_idle', 'search_recent_transfers']);
    await page.closeAll();
  });
});
