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
const GUIDE_LISTS = ['guide_connecting_desc', 'guide_troubleshooting_desc'];
const INDIAN_LANGUAGES = ['hi', 'mr', 'kn', 'te', 'ta', 'ml', 'gu', 'bn', 'pa', 'or'];
// The writing system of each language that is not written in Latin letters:
// every text of it holds letters of these scripts (Latin may stand beside them,
// for names such as Quillet, Windows, IP or MAC) and of no other script.
const SCRIPTS = {
  hi: ['Devanagari'], mr: ['Devanagari'], kn: ['Kannada'], te: ['Telugu'], ta: ['Tamil'], ml: ['Malayalam'],
  gu: ['Gujarati'], bn: ['Bengali'], pa: ['Gurmukhi'], or: ['Oriya'],
  zh: ['Han'], ja: ['Hiragana', 'Katakana', 'Han'], ko: ['Hangul'], ar: ['Arabic'], ru: ['Cyrillic'],
};
const KNOWN_SCRIPTS = [...new Set([...Object.values(SCRIPTS).flat(), 'Greek', 'Hebrew', 'Thai'])];

let DICTIONARIES, LANGUAGES, createLanguageService;
const translations = () => Object.entries(DICTIONARIES).filter(([code]) => code !== 'en');
/** The scripts, other than Latin, of the letters and signs of a text. */
const scriptsOf = (text) => {
  const found = new Set();
  for (const ch of text.match(/[\p{L}\p{M}]/gu) ?? []) {
    for (const script of KNOWN_SCRIPTS) if (new RegExp(`\\p{Script=${script}}`, 'u').test(ch)) found.add(script);
  }
  return found;
};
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

  test('every translation holds the keys of English but the two English-only ones, in the same order', () => {
    const expected = ALL_KEYS.filter((k) => !ENGLISH_ONLY.includes(k));
    for (const [code, dict] of translations()) assert.deepEqual(Object.keys(dict), expected, `dictionary ${code}`);
  });

  test('all nineteen translations are built in', (t) => {
    const missing = LANGUAGES.map((l) => l.code).filter((code) => !Object.hasOwn(DICTIONARIES, code));
    const onlyIndianMissing = missing.length === INDIAN_LANGUAGES.length && INDIAN_LANGUAGES.every((c) => missing.includes(c));
    // The ten Indian dictionaries are written on a sibling branch; until both
    // are merged this test is reported as an expected failure. In any other
    // state (one of them present, or any other language missing) it is strict.
    if (onlyIndianMissing) t.todo('expected to fail until the branch with the ten Indian dictionaries is merged');
    assert.deepEqual(missing, [], `no dictionary for ${missing.join(', ')}`);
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
        assert.equal(text, text.trim(), `${code}.${key} starts or ends with white space`);
        // The zero-width joiner and non-joiner shape Indian scripts (they choose a
        // conjunct or its half forms) and are allowed; direction marks are not.
        assert.doesNotMatch(text, /[\t\r\u200b\u200e\u200f\u202a-\u202e\u2066-\u2069]/u, `${code}.${key} holds a control mark`);
        assert.doesNotMatch(text, /<[a-z/!]/i, `${code}.${key} holds markup`);
        assert.doesNotMatch(text, /\{\{|\{[a-z_]+\}|%s|%d|\$\{/, `${code}.${key} holds a placeholder`);
        if (!GUIDE_LISTS.includes(key)) assert.doesNotMatch(text, /\n/, `${code}.${key} holds a line break`);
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
      for (const key of GUIDE_LISTS) {
        const lines = dict[key].split('\n');
        if (MULTI_LINE_GUIDES.includes(code)) assert.equal(lines.length, 3, `${code}.${key}`);
        else assert.equal(lines.length, 1, `${code}.${key}`);
        for (const line of lines) assert.ok(line.trim() === line && line !== '', `${code}.${key}: empty or padded line`);
      }
    }
  });

  test('the product name stays in Latin letters wherever English names it', () => {
    const naming = Object.keys(DICTIONARIES.en).filter((key) => !ENGLISH_ONLY.includes(key) && DICTIONARIES.en[key].includes('Quillet'));
    assert.ok(naming.includes('about_desc_text') && naming.includes('settings_device_desc'), 'the English texts name the product');
    for (const [code, dict] of translations()) {
      for (const key of naming) assert.match(dict[key], /\bQuillet\b/, `${code}.${key}`);
    }
  });

  test('a text that the page joins with a value keeps its colon or its ellipsis', () => {
    // "Device Found:" + a name, "Lobby:" + a count, "Checking..." on a busy button.
    const endings = [
      [':', /[:：]$/],
      ['...', /(\.\.\.|…)$/],
    ];
    for (const [code, dict] of translations()) {
      for (const [ending, pattern] of endings) {
        for (const [key, english] of Object.entries(DICTIONARIES.en)) {
          if (english.endsWith(ending)) assert.match(dict[key], pattern, `${code}.${key} lost its ${ending}`);
        }
      }
    }
  });

  test('every text of a language with its own script is written in that script', () => {
    for (const [code, dict] of translations()) {
      const own = SCRIPTS[code] ?? [];
      for (const [key, text] of Object.entries(dict)) {
        const found = [...scriptsOf(text)];
        const foreign = found.filter((s) => !own.includes(s));
        assert.deepEqual(foreign, [], `${code}.${key} holds letters of ${foreign.join(', ')}`);
        // A text of signs only (an arrow between a status and a name) has no script.
        if (own.length && /\p{L}/u.test(text)) {
          assert.ok(found.length > 0, `${code}.${key} is not in ${own.join(' or ')}: ${JSON.stringify(text)}`);
        }
      }
    }
  });

  test('a text in Latin letters is a translation, not the English left in place', () => {
    // Words that the language itself uses unchanged.
    const SAME_AS_ENGLISH = {
      es: ['title_error', 'alert_error'],
      fr: ['nav_guide', 'guide_intro_title', 'about_version', 'about_contact', 'settings_notifications', 'sort_date'],
      de: ['online_status', 'about_version'],
      pt: ['online_status'],
    };
    for (const [code, dict] of translations()) {
      if (SCRIPTS[code]) continue;
      const same = Object.keys(dict).filter((key) => dict[key] === DICTIONARIES.en[key]);
      assert.deepEqual(same, SAME_AS_ENGLISH[code] ?? [], `${code}: texts identical to English`);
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
      assert.equal(s.t('about_contact_text', 'x'), DICTIONARIES.en.about_contact_text, code);
    }
    const en = createLanguageService(DICTIONARIES, 'en', 'en');
    assert.equal(en.t('settings_auto_accept', 'Auto-accept transfers'), 'Auto-Accept Transfers');
  });
});
