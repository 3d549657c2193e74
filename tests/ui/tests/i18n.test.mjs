// The dictionaries as data, and the language service's lookup order, checked
// on the modules of ui/src themselves.

import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { before, describe, test } from 'node:test';
import { DIST, importUiModule } from '../lib/harness.mjs';

const ALL_KEYS = readFileSync(new URL('../fixtures/dictionary-keys.txt', import.meta.url), 'utf8').trim().split('\n');
const ENGLISH_ONLY = ['app_name', 'about_contact_text'];
// Looked up by the pages with a default, and deliberately in no dictionary.
const IN_NO_DICTIONARY = [
  'btn_cancel_transfer', 'btn_confirm', 'btn_ok', 'device_nearby', 'err_clear_history', 'err_connect_device_first',
  'msg_cancelling_transfer', 'msg_clear_history_confirm', 'msg_connected', 'msg_connection_failed', 'msg_connection_lost',
  'msg_connection_rejected', 'msg_disconnected', 'msg_files_ready', 'msg_history_cleared', 'msg_no_search_results',
  'msg_transfer_timeout', 'status_loading', 'status_requesting', 'status_transfer_cancelled', 'title_clear_history',
  'title_files_shared', 'title_timeout', 'tooltip_clear_date', 'tooltip_clear_history', 'tooltip_clear_search',
  'tooltip_collapse_files', 'tooltip_expand_files', 'tooltip_filter_scope', 'tooltip_open_downloads',
  'tooltip_refresh_history', 'tooltip_sort_by',
];
// Languages whose guide lists keep one item a line.
const MULTI_LINE_GUIDES = ['en', 'hi', 'mr', 'kn', 'es'];

let DICTIONARIES, LANGUAGES, createLanguageService;
before(async () => {
  ({ DICTIONARIES } = await importUiModule('i18n/locales/index.ts'));
  ({ LANGUAGES } = await importUiModule('i18n/languages.ts'));
  ({ createLanguageService } = await importUiModule('i18n/service.ts'));
});

describe('dictionaries', () => {
  test('the fixture lists 278 distinct keys', () => {
    assert.equal(new Set(ALL_KEYS).size, 278);
  });

  test('English holds exactly the 278 keys, in dictionary order', () => {
    assert.deepEqual(Object.keys(DICTIONARIES.en), ALL_KEYS);
  });

  test('every other dictionary present holds the same keys except the two English-only ones', () => {
    const expected = ALL_KEYS.filter((k) => !ENGLISH_ONLY.includes(k)).sort();
    for (const [code, dict] of Object.entries(DICTIONARIES)) {
      if (code === 'en') continue;
      assert.deepEqual(Object.keys(dict).sort(), expected, `dictionary ${code}`);
    }
  });

  test('every dictionary is keyed by a language of the table', () => {
    const codes = LANGUAGES.map((l) => l.code);
    for (const code of Object.keys(DICTIONARIES)) assert.ok(codes.includes(code), code);
  });

  test('texts are non-empty plain text under lower-case underscore keys', () => {
    for (const [code, dict] of Object.entries(DICTIONARIES)) {
      for (const [key, text] of Object.entries(dict)) {
        assert.match(key, /^[a-z0-9]+(_[a-z0-9]+)*$/, `${code}.${key}`);
        assert.equal(typeof text, 'string', `${code}.${key}`);
        assert.ok(text.trim().length > 0, `${code}.${key} is empty`);
        assert.doesNotMatch(text, /<[a-z/!]/i, `${code}.${key} holds markup`);
        assert.doesNotMatch(text, /\{\{|\{[a-z_]+\}|%s|%d/, `${code}.${key} holds a placeholder`);
      }
    }
  });

  test('keys that the pages keep on their defaults are in no dictionary', () => {
    for (const [code, dict] of Object.entries(DICTIONARIES)) {
      for (const key of IN_NO_DICTIONARY) assert.ok(!(key in dict), `${code} holds ${key}`);
    }
  });

  test('the guide lists have one item a line exactly in the languages that keep them so', () => {
    for (const [code, dict] of Object.entries(DICTIONARIES)) {
      for (const key of ['guide_connecting_desc', 'guide_troubleshooting_desc']) {
        const lines = dict[key].split('\n').length;
        if (MULTI_LINE_GUIDES.includes(code)) assert.equal(lines, 3, `${code}.${key}`);
        else assert.equal(lines, 1, `${code}.${key}`);
      }
    }
  });

  test('English texts where the dictionary differs from what the pages pass', () => {
    const en = DICTIONARIES.en;
    const cases = {
      settings_auto_accept: 'Auto-Accept Transfers',
      status_transfer_complete: 'Transfer complete:',
      msg_device_busy: 'Device is currently busy.',
      status_sending: 'Sending',
      title_incoming_connection: 'Incoming Connection Request',
      label_or_upper: 'OR',
      app_name: 'Quillet',
    };
    for (const [key, text] of Object.entries(cases)) assert.equal(en[key], text, key);
  });
});

describe('LANGUAGES', () => {
  test('twenty rows with distinct codes, English first', () => {
    assert.equal(LANGUAGES.length, 20);
    assert.equal(new Set(LANGUAGES.map((l) => l.code)).size, 20);
    assert.deepEqual(LANGUAGES[0], { code: 'en', flagCode: 'GB', name: 'English', native: 'English' });
    for (const l of LANGUAGES) assert.ok(l.name && l.native && /^[A-Z]{2}$/.test(l.flagCode), JSON.stringify(l));
  });

  test('eleven flags, each shipped as an image, the ten languages of India sharing one', () => {
    const flags = new Set(LANGUAGES.map((l) => l.flagCode.toLowerCase()));
    assert.equal(flags.size, 11);
    for (const cc of flags) assert.ok(existsSync(join(DIST, 'flags', `${cc}.png`)), cc);
    assert.equal(LANGUAGES.filter((l) => l.flagCode === 'IN').length, 10);
  });
});

describe('language service', () => {
  const fixture = {
    en: { both: 'both-en', english: 'english-en' },
    de: { both: 'both-de', german: 'german-de' },
  };

  test('lookup order: current language, English, the default, the key', () => {
    const s = createLanguageService(fixture, 'de', 'en');
    const cases = [
      ['both', 'dflt', 'both-de'],
      ['german', 'dflt', 'german-de'],
      ['english', 'dflt', 'english-en'],
      ['missing', 'dflt', 'dflt'],
      ['missing', undefined, 'missing'],
      ['both', undefined, 'both-de'],
    ];
    for (const [key, dflt, want] of cases) assert.equal(s.t(key, dflt), want, `${key} / ${dflt}`);
  });

  test('a code without a dictionary falls through to English, then to the default', () => {
    const s = createLanguageService(fixture, 'xx', 'en');
    assert.equal(s.t('both', 'dflt'), 'both-en');
    assert.equal(s.t('german', 'dflt'), 'dflt');
    assert.equal(s.language(), 'xx');
  });

  test('names of object members are not mistaken for keys or languages', () => {
    const s = createLanguageService(fixture, 'constructor', 'en');
    assert.equal(s.t('toString', 'dflt'), 'dflt');
    assert.equal(s.t('__proto__'), '__proto__');
    assert.equal(s.t('both'), 'both-en');
  });

  test('switching tells every subscriber and changes later lookups only', () => {
    const s = createLanguageService(fixture, 'en', 'en');
    const before = s.t('both');
    const seen = [];
    const off = s.subscribe((code) => seen.push(code));
    s.changeLanguage('de');
    assert.deepEqual(seen, ['de']);
    assert.equal(before, 'both-en');
    assert.equal(s.t('both'), 'both-de');
    off();
    s.changeLanguage('en');
    assert.deepEqual(seen, ['de'], 'no call after unsubscribing');
    assert.equal(s.t('both'), 'both-en');
  });

  test('with the real dictionaries: dictionary text wins over the default; keys in no dictionary show their default everywhere', () => {
    for (const { code } of LANGUAGES) {
      const s = createLanguageService(DICTIONARIES, code, 'en');
      assert.equal(s.t('status_loading', 'Loading...'), 'Loading...', code);
      assert.equal(s.t('app_name', 'x'), 'Quillet', code);
    }
    const en = createLanguageService(DICTIONARIES, 'en', 'en');
    assert.equal(en.t('settings_auto_accept', 'Auto-accept transfers'), 'Auto-Accept Transfers');
  });
});
