// The settings screen's language picker, theme buttons and download location:
// what each shows and when its change lands.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { advance } from '../lib/harness.mjs';
import { stored, switchState, themeButtons, useSettingsScreen } from '../lib/settings-page.mjs';

const openSettings = useSettingsScreen();

describe('language picker', () => {
  test('opens on the head, marks the current row and folds on a press outside', async () => {
    const page = await openSettings({ storage: { 'quillet-language': 'en' } });
    await page.locator('.language-picker-head').click();
    assert.equal(await page.locator('.language-option').count(), 20);
    assert.deepEqual(
      await page.locator('.language-option[data-current="true"]').evaluateAll((rows) => rows.map((r) => r.dataset.code)),
      ['en'],
    );
    assert.equal(await page.locator('.language-option[data-code="ja"] img').getAttribute('src'), './flags/jp.png');
    assert.equal(await page.locator('.language-option[data-code="ja"] .language-option-text').textContent(), 'JPJapanese(日本語)');
    await advance(page, 200);
    await page.locator('.language-option[data-code="ja"]').dispatchEvent('mousedown');
    await advance(page, 10);
    assert.equal(await page.locator('.language-option').count(), 20, 'a press inside keeps it open');
    await page.locator('.settings-title').click();
    assert.equal(await page.locator('.language-option').count(), 0);
    await page.closeAll();
  });

  test('a stored code that no row has: the head shows English and no row is marked', async () => {
    const page = await openSettings({ storage: { 'quillet-language': 'xx' } });
    assert.equal(await page.locator('.language-picker-current').getAttribute('data-code'), 'en');
    await page.locator('.language-picker-head').click();
    assert.equal(await page.locator('.language-option[data-current="true"]').count(), 0);
    await page.closeAll();
  });

  test('a pick closes the list at once and switches and stores 400 ms later', async () => {
    const page = await openSettings();
    await page.locator('.language-picker-head').click();
    await page.locator('.language-option[data-code="de"]').click();
    await advance(page, 10);
    assert.equal(await page.locator('.language-option').count(), 0);
    assert.equal(await page.locator('.language-picker-busy').count(), 1, 'loader in the head');
    // The picker is never disabled: it opens again while the pick is pending.
    await page.locator('.language-picker-head').click();
    assert.equal(await page.locator('.language-option').count(), 20);
    await advance(page, 389);
    assert.equal(await stored(page, 'quillet-language'), null);
    assert.equal(await page.locator('.language-picker-current').getAttribute('data-code'), 'en');
    await advance(page, 1);
    assert.equal(await stored(page, 'quillet-language'), 'de');
    assert.equal(await page.locator('.language-picker-current').getAttribute('data-code'), 'de');
    assert.equal(await page.locator('.language-picker-busy').count(), 0);
    await page.closeAll();
  });

  test('leaving the screen within 400 ms still switches and stores the language', async () => {
    const page = await openSettings();
    await page.locator('.language-picker-head').click();
    await page.locator('.language-option[data-code="ja"]').click();
    await advance(page, 100);
    await page.evaluate(() => window.__fx.unmountSettings());
    await advance(page, 400);
    assert.equal(await stored(page, 'quillet-language'), 'ja');
    // Opened again, the screen starts from the switched language.
    await page.evaluate(() => window.__fx.mountSettings());
    await advance(page, 200);
    assert.equal(await page.locator('.language-picker-current').getAttribute('data-code'), 'ja');
    assert.deepEqual(page.errors, []);
    await page.closeAll();
  });
});

describe('theme', () => {
  test('a press shows the loader on that button, disables both and applies the theme 400 ms later', async () => {
    const page = await openSettings();
    await page.locator('.settings-theme-button[data-theme-value="light"]').click();
    await advance(page, 10);
    assert.deepEqual(await themeButtons(page), [
      { value: 'light', active: false, disabled: true, loader: true },
      { value: 'dark', active: true, disabled: true, loader: false },
    ]);
    await advance(page, 380);
    assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-theme')), 'dark');
    assert.equal(await stored(page, 'quillet-theme'), 'dark');
    await advance(page, 10);
    assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-theme')), 'light');
    assert.equal(await stored(page, 'quillet-theme'), 'light');
    assert.deepEqual(await themeButtons(page), [
      { value: 'light', active: true, disabled: false, loader: false },
      { value: 'dark', active: false, disabled: false, loader: false },
    ]);
    await page.closeAll();
  });

  test('the active theme pressed again still waits 400 ms and stores it again', async () => {
    const page = await openSettings();
    await page.evaluate(() => localStorage.setItem('quillet-theme', 'changed elsewhere'));
    await page.locator('.settings-theme-button[data-theme-value="dark"]').click();
    await advance(page, 10);
    assert.equal((await themeButtons(page))[1].loader, true);
    await advance(page, 400);
    assert.equal(await stored(page, 'quillet-theme'), 'dark');
    assert.equal((await themeButtons(page))[1].loader, false);
    await page.closeAll();
  });

  test('the theme buttons are disabled under any other pending change', async () => {
    const page = await openSettings();
    await page.locator('.settings-change-location').click();
    await advance(page, 10);
    assert.ok((await themeButtons(page)).every((b) => b.disabled));
    await advance(page, 500);
    assert.ok((await themeButtons(page)).every((b) => !b.disabled));
    await page.closeAll();
  });
});

describe('download location', () => {
  test('"Change" is busy for 500 ms and changes nothing', async () => {
    const page = await openSettings();
    const before = await page.evaluate(() => JSON.stringify(localStorage));
    const change = page.locator('.settings-change-location');
    await change.click();
    await advance(page, 10);
    assert.equal(await change.isDisabled(), true);
    assert.equal(await change.locator('.spin').count(), 1);
    assert.equal((await change.textContent()).trim(), '');
    // Only its own marker disables it; the switches stay usable.
    assert.equal((await switchState(page, 'autoAccept')).disabled, false);
    await advance(page, 480);
    assert.equal(await change.isDisabled(), true);
    await advance(page, 10);
    assert.equal(await change.isDisabled(), false);
    assert.equal(await change.textContent(), 'Change');
    assert.equal(await page.locator('.settings-download-path').inputValue(), '/home/ana/Downloads/Quillet');
    assert.equal(await page.evaluate(() => JSON.stringify(localStorage)), before);
    await page.closeAll();
  });
});
