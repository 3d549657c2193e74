// The profile, guide and about screens on their own page.

import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { advance, fixtureSuite, importUiModule, openFixture } from '../lib/harness.mjs';

let DICTIONARIES;
before(async () => {
  ({ DICTIONARIES } = await importUiModule('i18n/locales/index.ts'));
});

const suite = fixtureSuite('screens.tsx');

async function screen(name, answers = {}, options = {}) {
  const page = await openFixture(suite, { ...options, answers });
  await page.evaluate((n) => window.__fx.mount(n), name);
  await advance(page, 50);
  return page;
}
const remount = async (page, name) => {
  await page.evaluate((n) => window.__fx.mount(n), name);
  await advance(page, 50);
};

const PROFILE = {
  get_local_ip: { ok: '192.168.1.23' },
  get_device_name: { ok: 'workstation-7' },
  get_lifetime_stats: { ok: { files_sent: 3, files_received: 12 } },
};

describe('profile', () => {
  const profile = (page) =>
    page.evaluate(() => {
      const value = (f) => document.querySelector(`.profile-row[data-field="${f}"] .profile-row-value`).textContent;
      const reveal = (f) => document.querySelector(`.profile-row[data-field="${f}"] .profile-reveal`)?.title ?? null;
      return {
        avatar: document.querySelector('.profile-avatar').textContent,
        name: document.querySelector('.profile-name').textContent,
        online: document.querySelector('.profile-online').textContent,
        ip: [value('ip'), reveal('ip')],
        os: [value('os'), reveal('os')],
        mac: [value('mac'), reveal('mac')],
        stats: [...document.querySelectorAll('.profile-stat')].map((s) => [s.querySelector('.profile-stat-label').textContent, s.querySelector('.profile-stat-value').textContent]),
      };
    });

  test('shows this computer with the address and MAC masked; each reveal button flips its own row', async () => {
    const page = await screen('profile', PROFILE);
    assert.equal(await page.locator('.profile-title').innerText(), 'Profile');
    assert.deepEqual(await profile(page), {
      avatar: 'W',
      name: 'workstation-7',
      online: 'Online',
      ip: ['192.168.***.***', 'Show'],
      os: ['Windows 64-bit', null],
      mac: ['00:1A:**:**:**:**', 'Show'],
      stats: [
        ['Files Sent', '3'],
        ['Files Received', '12'],
      ],
    });
    await page.locator('.profile-row[data-field="ip"] .profile-reveal').click();
    await advance(page, 20);
    let p = await profile(page);
    assert.deepEqual([p.ip, p.mac], [['192.168.1.23', 'Hide'], ['00:1A:**:**:**:**', 'Show']]);
    await page.locator('.profile-row[data-field="mac"] .profile-reveal').click();
    await page.locator('.profile-row[data-field="ip"] .profile-reveal').click();
    await advance(page, 20);
    p = await profile(page);
    assert.deepEqual([p.ip, p.mac], [['192.168.***.***', 'Show'], ['00:1A:2B:3C:4D:5E', 'Hide']]);

    // Leaving the tab forgets what was revealed; every query runs again.
    await page.evaluate(() => window.__fx.unmount());
    await remount(page, 'profile');
    p = await profile(page);
    assert.deepEqual([p.ip[0], p.mac[0]], ['192.168.***.***', '00:1A:**:**:**:**']);
    const cmds = await page.evaluate(() => window.__stub.calls.map((c) => c.cmd));
    for (const cmd of ['get_local_ip', 'get_os_info', 'get_device_name', 'get_lifetime_stats']) {
      assert.equal(cmds.filter((c) => c === cmd).length, 2, cmd);
    }
    await page.closeAll();
  });

  test('the four queries start together, and failures leave the first texts', async () => {
    const waiting = await screen('profile', {
      get_local_ip: { hang: true },
      get_os_info: { hang: true },
      get_device_name: { hang: true },
      get_lifetime_stats: { hang: true },
    });
    assert.deepEqual((await waiting.evaluate(() => window.__stub.calls.map((c) => c.cmd))).sort(), [
      'get_device_name',
      'get_lifetime_stats',
      'get_local_ip',
      'get_os_info',
    ]);
    await waiting.closeAll();

    const page = await screen('profile', {
      get_local_ip: { err: 'no default route' },
      get_device_name: { err: 'boom' },
      get_lifetime_stats: { err: 'database is locked' },
    });
    assert.deepEqual(await profile(page), {
      avatar: 'D',
      name: 'Desktop PC',
      online: 'Online',
      ip: ['Loading...', 'Show'],
      os: ['Windows 64-bit', null],
      mac: ['00:1A:**:**:**:**', 'Show'],
      stats: [
        ['Files Sent', '0'],
        ['Files Received', '0'],
      ],
    });
    assert.ok(page.consoleLines.includes('Failed to load stats: database is locked'), page.consoleLines.join('\n'));
    assert.equal(page.consoleLines.filter((l) => /Failed/.test(l)).length, 1, 'only the totals are written down');
    await page.closeAll();
  });

  test('an answering OS query and a name with markup are shown as text', async () => {
    const page = await screen('profile', {
      ...PROFILE,
      get_os_info: { ok: 'Debian GNU/Linux 12' },
      get_device_name: { ok: '<img src=x onerror="window.__pwned=1">' },
    });
    const p = await profile(page);
    assert.equal(p.os[0], 'Debian GNU/Linux 12');
    assert.equal(p.name, '<img src=x onerror="window.__pwned=1">');
    assert.equal(p.avatar, '<');
    assert.equal(await page.evaluate(() => document.querySelectorAll('.profile-screen img').length + (window.__pwned ? 1 : 0)), 0);
    await page.closeAll();
  });
});

describe('guide', () => {
  test('nine cards in order, each with its icon, title and text; line breaks kept', async () => {
    const page = await screen('guide');
    const cards = await page.evaluate(() =>
      [...document.querySelectorAll('.guide-card')].map((c) => [
        c.dataset.card,
        !!c.querySelector('.guide-card-icon svg'),
        c.querySelector('.guide-card-title').textContent,
        c.querySelector('.guide-card-text').innerText.split('\n').length,
      ]),
    );
    assert.deepEqual(cards, [
      ['start', true, 'Getting Started', 1],
      ['discover', true, 'Device Discovery', 1],
      ['connect', true, 'Connecting to a Device', 3],
      ['select', true, 'Selecting Files', 1],
      ['send', true, 'Sending Files', 1],
      ['receive', true, 'Receiving Files', 1],
      ['progress', true, 'Transfer Progress', 1],
      ['history', true, 'History', 1],
      ['troubleshoot', true, 'Troubleshooting', 3],
    ]);
    assert.equal(await page.locator('.guide-title').innerText(), 'Guide');
    assert.match(await page.locator('.guide-intro').innerText(), /^Quillet is an application for fast and secure offline file transfers/);
    assert.equal(
      await page.locator('.guide-card[data-card="connect"] .guide-card-text').innerText(),
      '1. Select the target device from the Home tab.\n2. Wait for the connection to be accepted by the other device.\n3. Once connected, you can start selecting files.',
    );
    // Two columns side by side on a wide window, one on a narrow one.
    const columns = () => page.evaluate(() => new Set([...document.querySelectorAll('.guide-card')].map((c) => Math.round(c.getBoundingClientRect().x))).size);
    assert.equal(await columns(), 2);
    await page.setViewportSize({ width: 700, height: 760 });
    await advance(page, 20);
    assert.equal(await columns(), 1);
    await page.closeAll();
  });
});

describe('about', () => {
  const about = (page) =>
    page.evaluate(() => ({
      logo: [document.querySelector('.about-logo').getAttribute('alt'), document.querySelector('.about-logo').naturalWidth > 0],
      name: document.querySelector('.about-name').textContent,
      version: document.querySelector('.about-version').textContent,
      rows: [...document.querySelectorAll('.about-row')].map((r) => [r.querySelector('.about-row-label').textContent, r.querySelector('.about-row-value').textContent]),
    }));

  test('the program\'s version, else the built-in one', async () => {
    const rows = [
      [{ ok: '1.4.2' }, 'Version 1.4.2'],
      [{ ok: '' }, 'Version 1.1.0'],
      [{ err: 'Command appVersion not found' }, 'Version 1.1.0'],
      [{ hang: true }, 'Version 1.1.0'],
    ];
    for (const [reply, want] of rows) {
      const page = await screen('about', { appVersion: reply });
      assert.equal((await about(page)).version, want, JSON.stringify(reply));
      await page.closeAll();
    }
  });

  test('logo, name, description and the maker\'s rows; the name and contact stay English in every language', async () => {
    for (const language of ['en', 'de']) {
      const dict = DICTIONARIES[language];
      const page = await screen('about', { appVersion: { ok: '1.1.0' } }, { storage: { 'quillet-language': language } });
      const got = await about(page);
      assert.deepEqual(got.logo, ['Quillet Logo', true]);
      assert.equal(got.name, 'Quillet');
      assert.deepEqual(got.rows.map((r) => r[0]), [dict.about_author, dict.about_contact]);
      assert.ok(got.rows[0][1].length > 0);
      assert.equal(got.rows[1][1], DICTIONARIES.en.about_contact_text);
      assert.match(got.rows[1][1], /^[^@\s]+@[^@\s]+\.[a-z]+$/);
      assert.equal(await page.locator('.about-desc').innerText(), dict.about_desc_text);
      await page.closeAll();
    }
  });
});
