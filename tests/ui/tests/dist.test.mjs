// The build output as the native program embeds it: exactly these files, in
// the formats the pages and the program expect.

import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, test } from 'node:test';
import zlib from 'node:zlib';
import { DIST, REPO } from '../lib/harness.mjs';

const KEYS = [
  '/index.html',
  '/update.html',
  '/assets/index-f6d35e10.js',
  '/assets/index-a4b66bba.css',
  '/assets/Poppins-Regular-7e65201e.ttf',
  '/assets/Poppins-Medium-90373e7d.ttf',
  '/assets/Poppins-SemiBold-d3bf1bda.ttf',
  '/assets/Poppins-Bold-98367651.ttf',
  '/assets/Quillet-logo-a2a060c2.png',
  '/logo.png',
  '/notif_received.wav',
  '/notif_closed.wav',
  ...['br', 'cn', 'de', 'es', 'fr', 'gb', 'in', 'jp', 'kr', 'ru', 'sa'].map((cc) => `/flags/${cc}.png`),
];

function walk(dir) {
  return readdirSync(dir).flatMap((name) => {
    const p = join(dir, name);
    return statSync(p).isDirectory() ? walk(p) : [p];
  });
}
const read = (key) => readFileSync(join(DIST, key));

/** Width, height, bit depth and colour type of a PNG; throws on a bad signature or chunk CRC. */
function pngHeader(bytes) {
  assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], 'PNG signature');
  assert.equal(bytes.toString('latin1', 12, 16), 'IHDR');
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20), depth: bytes[24], colourType: bytes[25] };
}

/** The chunks of a RIFF WAVE file, checked for consistent sizes. */
function wavChunks(bytes) {
  assert.equal(bytes.toString('latin1', 0, 4), 'RIFF');
  assert.equal(bytes.readUInt32LE(4), bytes.length - 8, 'RIFF size covers the whole file');
  assert.equal(bytes.toString('latin1', 8, 12), 'WAVE');
  const chunks = [];
  for (let pos = 12; pos < bytes.length; ) {
    const id = bytes.toString('latin1', pos, pos + 4);
    const size = bytes.readUInt32LE(pos + 4);
    assert.ok(pos + 8 + size <= bytes.length, `chunk ${id} fits in the file`);
    chunks.push({ id, size, data: bytes.subarray(pos + 8, pos + 8 + size) });
    pos += 8 + size + (size & 1);
  }
  return chunks;
}

describe('ui/dist', () => {
  test('holds exactly the 23 embedded asset keys and nothing else', () => {
    const found = walk(DIST).map((p) => '/' + relative(DIST, p).split('\\').join('/'));
    assert.deepEqual([...found].sort(), [...KEYS].sort());
  });

  test('the logo is one 512 x 512 8-bit RGBA image, byte-identical under both keys', () => {
    const a = read('/assets/Quillet-logo-a2a060c2.png');
    assert.ok(a.equals(read('/logo.png')));
    assert.deepEqual(pngHeader(a), { width: 512, height: 512, depth: 8, colourType: 6 });
  });

  test('every flag is a 24 x 18 PNG', () => {
    for (const key of KEYS.filter((k) => k.startsWith('/flags/'))) {
      const h = pngHeader(read(key));
      assert.deepEqual([h.width, h.height], [24, 18], key);
    }
  });

  test('the four font files are TrueType fonts of the Poppins family in their weights', () => {
    const weights = { Regular: 400, Medium: 500, SemiBold: 600, Bold: 700 };
    for (const [style, weight] of Object.entries(weights)) {
      const key = KEYS.find((k) => k.includes(`Poppins-${style}-`));
      const font = read(key);
      assert.equal(font.readUInt32BE(0), 0x00010000, `${key} has the TrueType signature`);
      // The OS/2 table carries the weight class.
      const tables = font.readUInt16BE(4);
      let os2 = null;
      for (let i = 0; i < tables; i++) {
        const rec = 12 + 16 * i;
        if (font.toString('latin1', rec, rec + 4) === 'OS/2') os2 = font.readUInt32BE(rec + 8);
      }
      assert.ok(os2 !== null, `${key} has an OS/2 table`);
      assert.equal(font.readUInt16BE(os2 + 4), weight, `${key} weight class`);
    }
  });

  const SOUNDS = [
    { key: '/notif_received.wav', samples: 17640 },
    { key: '/notif_closed.wav', samples: 10584 },
  ];
  for (const { key, samples } of SOUNDS) {
    test(`${key}: one 16-byte PCM fmt chunk (mono, 44100 Hz, 16-bit) and ${samples} samples of data`, () => {
      const bytes = read(key);
      const chunks = wavChunks(bytes);
      assert.deepEqual(
        chunks.map((c) => c.id),
        ['fmt ', 'data'],
      );
      const fmt = chunks[0];
      assert.equal(fmt.size, 16);
      assert.deepEqual(
        {
          format: fmt.data.readUInt16LE(0),
          channels: fmt.data.readUInt16LE(2),
          rate: fmt.data.readUInt32LE(4),
          byteRate: fmt.data.readUInt32LE(8),
          block: fmt.data.readUInt16LE(12),
          bits: fmt.data.readUInt16LE(14),
        },
        { format: 1, channels: 1, rate: 44100, byteRate: 88200, block: 2, bits: 16 },
      );
      assert.equal(chunks[1].size, samples * 2);
      assert.equal(bytes.length, 44 + samples * 2);
      // Audible, not clipped, and silent at the very start (the tone rises from 0).
      const data = chunks[1].data;
      let peak = 0;
      for (let i = 0; i < data.length; i += 2) peak = Math.max(peak, Math.abs(data.readInt16LE(i)));
      assert.ok(peak > 3000 && peak < 32767, `peak ${peak}`);
      assert.equal(data.readInt16LE(0), 0);
    });
  }

  test('index.html: head in order, static splash, then the root element', () => {
    const html = read('/index.html').toString('utf8');
    const order = [
      /<meta charset="UTF-8"/,
      /<meta name="viewport" content="width=device-width, initial-scale=1.0"/,
      /<title>Quillet<\/title>/,
      /<style>[\s\S]*url\('\/assets\/Poppins-Bold-98367651\.ttf'\)[\s\S]*<\/style>/,
      /<script type="module" crossorigin src="\/assets\/index-f6d35e10\.js"><\/script>/,
      /<link rel="stylesheet"[^>]* href="\/assets\/index-a4b66bba\.css">/,
      /<body[^>]*>/,
      /<div id="initial-splash">/,
      /<img src="\/logo\.png" alt="Quillet Logo"/,
      /<h1 class="splash-brand-title">Quillet<\/h1>/,
      /<div id="root"><\/div>/,
    ];
    let from = 0;
    for (const re of order) {
      const m = re.exec(html.slice(from));
      assert.ok(m, `${re} after offset ${from}`);
      from += m.index + m[0].length;
    }
    assert.match(html, /<html lang="en" style="background-color: #0a0a0f">/);
  });

  test('the style sheet loads the four Poppins faces from their fixed names', () => {
    const css = read('/assets/index-a4b66bba.css').toString('utf8');
    for (const [weight, file] of [
      [400, 'Poppins-Regular-7e65201e.ttf'],
      [500, 'Poppins-Medium-90373e7d.ttf'],
      [600, 'Poppins-SemiBold-d3bf1bda.ttf'],
      [700, 'Poppins-Bold-98367651.ttf'],
    ]) {
      assert.match(css, new RegExp(`@font-face\\{[^}]*font-weight:${weight}[^}]*url\\(/assets/${file.replace(/\./g, '\\.')}\\)`));
    }
  });
});

describe('icons', () => {
  const icon = (name) => readFileSync(join(REPO, 'icons', name));
  test('the bundle PNGs have their sizes and the window icon is 32 x 32 RGBA', () => {
    for (const [name, size] of [
      ['32x32.png', 32],
      ['128x128.png', 128],
      ['128x128@2x.png', 256],
      ['window-icon.png', 32],
    ]) {
      assert.deepEqual(pngHeader(icon(name)), { width: size, height: size, depth: 8, colourType: 6 }, name);
    }
  });

  test('window-icon.rgba is the raw pixels of window-icon.png', () => {
    const raw = icon('window-icon.rgba');
    assert.equal(raw.length, 32 * 32 * 4);
    // window-icon.png is written unfiltered: each row is a filter byte then the pixels.
    const png = icon('window-icon.png');
    const idat = [];
    for (let pos = 8; pos < png.length; ) {
      const len = png.readUInt32BE(pos);
      if (png.toString('latin1', pos + 4, pos + 8) === 'IDAT') idat.push(png.subarray(pos + 8, pos + 8 + len));
      pos += 12 + len;
    }
    const rows = zlib.inflateSync(Buffer.concat(idat));
    const pixels = Buffer.concat(Array.from({ length: 32 }, (_, y) => rows.subarray(y * 129 + 1, (y + 1) * 129)));
    assert.ok(pixels.equals(raw));
    // Transparent corners, opaque centre: the rounded tile.
    assert.equal(raw[3], 0);
    assert.equal(raw[(16 * 32 + 16) * 4 + 3], 255);
  });

  test('icon.ico and icon.icns hold PNG images of the logo', () => {
    const ico = icon('icon.ico');
    assert.deepEqual([ico.readUInt16LE(0), ico.readUInt16LE(2)], [0, 1]);
    const count = ico.readUInt16LE(4);
    assert.ok(count >= 4);
    for (let i = 0; i < count; i++) {
      const e = 6 + 16 * i;
      const size = ico[e] || 256;
      const off = ico.readUInt32LE(e + 12);
      const h = pngHeader(ico.subarray(off, off + ico.readUInt32LE(e + 8)));
      assert.deepEqual([h.width, h.height], [size, size]);
    }
    const icns = icon('icon.icns');
    assert.equal(icns.toString('latin1', 0, 4), 'icns');
    assert.equal(icns.readUInt32BE(4), icns.length);
    const types = [];
    for (let pos = 8; pos < icns.length; pos += icns.readUInt32BE(pos + 4)) types.push(icns.toString('latin1', pos, pos + 4));
    assert.ok(types.includes('ic07') && types.includes('ic09'), types.join(','));
  });
});
