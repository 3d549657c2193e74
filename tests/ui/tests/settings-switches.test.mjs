// The settings screen's switches: the delayed auto-accept and floating-window
// switches, the immediate sound switch and the shell-integration switch.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { advance } from '../lib/harness.mjs';
import { calls, stored, switchOf, switchState, useSettingsScreen } from '../lib/settings-page.mjs';

const openSettings = useSettingsScreen();

describe('delayed switches', () => {
  const cases = [
    // [switch, stored key, stored before, event the main window hears at once]
    ['autoAccept', 'quillet-autoaccept', null, null],
    ['showFloatingWindow', 'show-floating-window', 'false', { event: 'floating_window_toggle', payload: { value: 'true' } }],
  ];
  for (const [name, key, before, event] of cases) {
    test(`${name}: disabled with a loader at once, moved and stored 400 ms later`, async () => {
      const page = await openSettings({ storage: before === null ? {} : { [key]: before } });
      await switchOf(page, name).click();
      await advance(page, 10);
      assert.deepEqual(await switchState(page, name), { on: false, disabled: true, loader: true, opacity: '0.6' });
      const emitted = await page.evaluate(() => window.__stub.emitted);
      assert.deepEqual(emitted, event ? [event] : []);
      await advance(page, 380);
      assert.equal(await stored(page, key), before);
      await advance(page, 10);
      assert.equal(await stored(page, key), 'true');
      assert.deepEqual(await switchState(page, name), { on: true, disabled: false, loader: false, opacity: '1' });

      // And back off again.
      await switchOf(page, name).click();
      await advance(page, 400);
      assert.equal(await stored(page, key), 'false');
      assert.equal((await switchState(page, name)).on, false);
      await page.closeAll();
    });
  }

  test('floating window with its key absent: on, and turning it off tells the main window "false"', async () => {
    const page = await openSettings();
    assert.equal((await switchState(page, 'showFloatingWindow')).on, true);
    await switchOf(page, 'showFloatingWindow').click();
    await advance(page, 400);
    assert.deepEqual(await page.evaluate(() => window.__stub.emitted), [{ event: 'floating_window_toggle', payload: { value: 'false' } }]);
    assert.equal(await stored(page, 'show-floating-window'), 'false');
    await page.closeAll();
  });

  test('floating window: an event that cannot be sent changes nothing and frees the switch', async () => {
    const page = await openSettings({ storage: { 'show-floating-window': 'false' } });
    await page.evaluate(() => {
      window.__QUILLET_INTERNALS__.emit = () => Promise.reject('emit refused');
    });
    await switchOf(page, 'showFloatingWindow').click();
    await advance(page, 1000);
    assert.equal(await stored(page, 'show-floating-window'), 'false');
    assert.deepEqual(await switchState(page, 'showFloatingWindow'), { on: false, disabled: false, loader: false, opacity: '1' });
    assert.ok(page.consoleLines.some((l) => l.includes('emit refused')));
    await page.closeAll();
  });

  test('two changes within 400 ms both land; the first to finish clears the marker', async () => {
    const page = await openSettings();
    await switchOf(page, 'autoAccept').click();
    await advance(page, 200);
    await page.locator('.language-picker-head').click();
    await page.locator('.language-option[data-code="fr"]').click();
    await advance(page, 10);
    // The language took the marker over.
    assert.equal((await switchState(page, 'autoAccept')).loader, false);
    assert.equal(await page.locator('.language-picker-busy').count(), 1);
    await advance(page, 200);
    assert.equal(await stored(page, 'quillet-autoaccept'), 'true');
    assert.equal(await page.locator('.language-picker-busy').count(), 0, 'cleared by the first change to finish');
    assert.equal(await stored(page, 'quillet-language'), null);
    await advance(page, 200);
    assert.equal(await stored(page, 'quillet-language'), 'fr');
    await page.closeAll();
  });

  test('switches moved just before leaving the screen are still stored', async () => {
    const page = await openSettings();
    await switchOf(page, 'autoAccept').click();
    await advance(page, 50);
    await page.evaluate(() => window.__fx.unmountSettings());
    await advance(page, 400);
    assert.equal(await stored(page, 'quillet-autoaccept'), 'true');
    assert.deepEqual(page.errors, []);
    await page.closeAll();
  });
});

describe('sound switch', () => {
  test('moves and stores at once; turning it on plays the received sound', async () => {
    const page = await openSettings();
    await switchOf(page, 'inAppSound').click();
    await advance(page, 10);
    assert.equal(await stored(page, 'quillet-inapp-sound'), 'false');
    assert.deepEqual(await switchState(page, 'inAppSound'), { on: false, disabled: false, loader: false, opacity: '1' });
    assert.deepEqual(await page.evaluate(() => window.__stub.sounds), []);

    await switchOf(page, 'inAppSound').click();
    await advance(page, 10);
    assert.equal(await stored(page, 'quillet-inapp-sound'), 'true');
    assert.equal((await switchState(page, 'inAppSound')).on, true);
    assert.deepEqual(
      await page.evaluate(() => window.__stub.sounds.map((s) => [s.kind, s.url, s.played])),
      [['file', '/notif_received.wav', true]],
    );
    await page.closeAll();
  });
});

describe('shell integration switch', () => {
  const cases = [
    // [registered at open, answer of the call, command called, position afterwards, logged]
    ['on, removal succeeds', true, { ok: null }, 'unregister_shell_integration', false, false],
    ['off, registration succeeds', false, { ok: null }, 'register_shell_integration', true, false],
    ['off, registration fails', false, { err: 'Failed to get current exe path: gone' }, 'register_shell_integration', false, true],
  ];
  for (const [name, registered, answer, command, after, logged] of cases) {
    test(name, async () => {
      const page = await openSettings({ answers: { is_shell_integration_registered: { ok: registered }, [command]: answer } });
      await switchOf(page, 'shellIntegration').click();
      await advance(page, 10);
      assert.equal((await calls(page, command)).length, 1);
      assert.deepEqual(await switchState(page, 'shellIntegration'), { on: after, disabled: false, loader: false, opacity: '1' });
      assert.equal(page.consoleLines.some((l) => l.startsWith('Failed to toggle shell integration:')), logged);
      await page.closeAll();
    });
  }

  test('busy while the call runs: disabled at 60 % with a loader, still showing the old position', async () => {
    const page = await openSettings({ answers: { register_shell_integration: { hang: true } } });
    await switchOf(page, 'shellIntegration').click();
    await advance(page, 10);
    assert.deepEqual(await switchState(page, 'shellIntegration'), { on: false, disabled: true, loader: true, opacity: '0.6' });
    await page.closeAll();
  });
});
