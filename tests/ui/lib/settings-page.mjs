// The settings screen on the component fixture page, for the settings tests:
// a program's answers, mounting the screen, and readers of what it shows.

import { advance, openPage, useBrowserAndServer } from './harness.mjs';

export { calls } from './releases.mjs';

/** Answers of a program that knows its name, folder and version and has the shell integration off. */
export const PROGRAM = {
  get_device_name: { ok: 'lab-desktop' },
  get_download_path: { ok: '/home/ana/Downloads/Quillet' },
  appVersion: { ok: '1.4.2' },
  is_shell_integration_registered: { ok: false },
};

async function openSettingsWith(env, { answers = {}, storage = {}, withTrigger = true, viewport } = {}) {
  const page = await openPage(env.browser, { answers: { ...PROGRAM, ...answers }, storage, viewport });
  page.consoleLines = [];
  page.on('console', (m) => page.consoleLines.push(m.text()));
  await page.goto(env.url + '/fixture/index.html');
  await advance(page, 10);
  await page.evaluate((withTrigger) => window.__fx.mountSettings({ withTrigger }), withTrigger);
  // Effects run after the first frame.
  await advance(page, 200);
  return page;
}

export const stored = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);
export const log = (page) => page.evaluate(() => JSON.parse(JSON.stringify(window.__fx.log)));
export const switchOf = (page, name) => page.locator(`[data-switch="${name}"]`);

/** What a switch shows: its position, whether it can be used, whether a loader turns beside it. */
export const switchState = (page, name) =>
  page.evaluate((name) => {
    const label = document.querySelector(`[data-switch="${name}"]`);
    const input = label.querySelector('input');
    return {
      on: input.checked,
      disabled: input.disabled,
      loader: !!label.parentElement.querySelector('.settings-switch-loader'),
      opacity: getComputedStyle(label).opacity,
    };
  }, name);

export const themeButtons = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('.settings-theme-button')].map((b) => ({
      value: b.dataset.themeValue,
      active: b.dataset.active === 'true',
      disabled: b.disabled,
      loader: !!b.querySelector('.spin'),
    })),
  );


/**
 * For a test file: the fixture page served and the browser running; returns
 * openSettings(options), which mounts the screen with the program's answers
 * (PROGRAM, overridden by options.answers) and lets its first effects run.
 */
export function useSettingsScreen() {
  const env = useBrowserAndServer('settings-fixture.tsx');
  return (options = {}) => openSettingsWith(env, options);
}
