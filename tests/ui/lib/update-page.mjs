// The updates page (/update.html) for its tests: releases, the shell's global
// script interface next to the stubbed bridge, loading the page and reading
// what it shows.

import { advance, openPage, useBrowserAndServer } from './harness.mjs';
import { calls, FORCED as FORCED_RELEASE, OPTIONAL } from './releases.mjs';

/** A mandatory release without a size. */
export const FORCED = { ...FORCED_RELEASE, size: null };
export { OPTIONAL, calls };

/**
 * The shell's global script interface as the program injects it next to the
 * raw bridge: core.invoke, event.listen and the current window's handle.
 */
function installGlobalApi() {
  const b = window.__QUILLET_INTERNALS__;
  if (!b) return;
  const listen = (event, handler) => b.listen(event, handler).then((id) => () => b.unlisten(event, id));
  window.__QUILLET__ = {
    core: { invoke: b.invoke, isShell: () => true },
    event: { listen, unlisten: b.unlisten, emit: b.emit },
    window: { getCurrentWindow: () => ({ label: b.windowLabel, close: () => b.invoke('plugin:window|close', { label: b.windowLabel }) }) },
  };
}

function removeShell() {
  delete window.__QUILLET_INTERNALS__;
  delete window.__QUILLET__;
}

/** Records the page's own attempts to close itself. */
function recordWindowClose() {
  window.__closedTheWebWay = 0;
  window.close = () => {
    window.__closedTheWebWay++;
  };
}

async function updatePageWith(env, { answers = {}, storage, shell = true } = {}) {
  const page = await openPage(env.browser, { windowLabel: 'updates', answers, storage });
  await page.addInitScript(shell ? installGlobalApi : removeShell);
  await page.addInitScript(recordWindowClose);
  page.consoleLines = [];
  page.on('console', (m) => page.consoleLines.push(m.text()));
  await page.goto(env.url + '/update.html');
  await advance(page, 50);
  return page;
}

/** What the page shows, as a user would read it. */
export const view = (page) =>
  page.evaluate(() => {
    const shown = (id) => {
      const el = document.getElementById(id);
      return !!el && !el.closest('.hidden');
    };
    const text = (id) => (shown(id) ? document.getElementById(id).textContent : null);
    return {
      icon: ['spinner', 'badge-ok', 'badge-download', 'badge-error'].filter(shown),
      title: text('title'),
      subtitle: text('subtitle'),
      version: text('version-tag'),
      size: text('size-tag'),
      notes: text('notes'),
      progress: shown('progress') ? [document.getElementById('progress-pct').textContent, document.getElementById('progress-label').textContent] : null,
      buttons: ['btn-secondary', 'btn-primary']
        .filter(shown)
        .map((id) => {
          const b = document.getElementById(id);
          return b.disabled ? `${b.textContent} (disabled)` : b.textContent;
        }),
    };
  });

export const fire = (page, event, payload) => page.evaluate(([e, p]) => window.__stub.fire(e, p), [event, payload]);
export const click = async (page, id) => {
  await page.locator(`#${id}`).click();
  await advance(page, 20);
};

export const CHECKING = {
  icon: ['spinner'],
  title: 'Checking for updates...',
  subtitle: 'Connecting to update service',
  version: null,
  size: null,
  notes: null,
  progress: null,
  buttons: ['Please wait (disabled)'],
};
export const offer = (info, extra = {}) => ({
  icon: ['badge-download'],
  title: info.is_force_update ? 'Mandatory Update' : 'Update Available',
  subtitle: info.is_force_update ? 'A critical update is required to continue using Quillet.' : 'A new version of Quillet is ready for installation.',
  version: `v${info.version}`,
  size: info.size ?? null,
  notes: info.notes && info.notes.trim() ? info.notes : null,
  progress: null,
  buttons: [info.is_force_update ? 'Close Application' : 'Later', 'Download & Install'],
  ...extra,
});

/**
 * For a test file: ui/dist served and the browser running; returns
 * updatePage({answers, storage, shell}), which loads /update.html in the
 * updates window (`shell` false takes the native bridge away).
 */
export function useUpdatePage() {
  const env = useBrowserAndServer();
  return (options = {}) => updatePageWith(env, options);
}
