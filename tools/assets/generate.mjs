// Produces every binary asset of the user interface from pinned npm packages and
// from our own drawing and tone definitions, and writes them where the build and
// the native program take them from:
//
//   ui/src/assets/fonts/Poppins-{Regular,Medium,SemiBold,Bold}.ttf   (font files, copied)
//   ui/src/assets/Quillet-logo.png        logo, 512 x 512 RGBA (also served as /logo.png)
//   ui/public/flags/<cc>.png              the eleven language flags, 24 x 18
//   ui/public/notif_received.wav          notification sounds, PCM 16-bit mono 44.1 kHz
//   ui/public/notif_closed.wav
//   icons/32x32.png 128x128.png 128x128@2x.png icon.ico icon.icns   bundle icons
//   icons/window-icon.png                 default window icon, 32 x 32 RGBA
//   icons/window-icon.rgba                the same as raw RGBA rows (4096 bytes)
//   tools/assets/licenses/                the licences of the packages used
//
// Usage: cd tools/assets && npm ci && npm run generate
// The outputs are committed; the build itself never runs this script.

import { Resvg } from '@resvg/resvg-js';
import { createHash } from 'node:crypto';
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..', '..');
const mod = (...p) => join(here, 'node_modules', ...p);
const out = (...p) => {
  const file = join(root, ...p);
  mkdirSync(dirname(file), { recursive: true });
  return file;
};
const written = [];
function write(rel, bytes) {
  writeFileSync(out(rel), bytes);
  written.push([rel, bytes.length, createHash('sha256').update(bytes).digest('hex').slice(0, 16)]);
}

// ---------------------------------------------------------------- PNG codec
// Only what we need: 8-bit RGBA, no interlace. Encoding ourselves keeps the
// output byte-for-byte stable and always RGBA, whatever the rasteriser emits.

const CRC_TABLE = new Uint32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const td = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(td));
  return Buffer.concat([len, td, crc]);
}
function encodePng(width, height, rgba) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 6; // colour type RGBA
  const raw = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y++) {
    raw[y * (width * 4 + 1)] = 0; // filter: none
    rgba.copy(raw, y * (width * 4 + 1) + 1, y * width * 4, (y + 1) * width * 4);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}
function decodePng(png) {
  let pos = 8;
  let width = 0, height = 0, depth = 0, type = 0;
  const idat = [];
  while (pos < png.length) {
    const len = png.readUInt32BE(pos);
    const t = png.toString('latin1', pos + 4, pos + 8);
    const data = png.subarray(pos + 8, pos + 8 + len);
    if (t === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      depth = data[8];
      type = data[9];
      if (data[12] !== 0) throw new Error('interlaced PNG');
    } else if (t === 'IDAT') idat.push(data);
    pos += 12 + len;
  }
  if (depth !== 8 || type !== 6) throw new Error(`unexpected PNG format depth=${depth} type=${type}`);
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * 4;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const f = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= 4 ? pixels[y * stride + x - 4] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= 4 && y > 0 ? pixels[(y - 1) * stride + x - 4] : 0;
      let v = line[x];
      if (f === 1) v += a;
      else if (f === 2) v += b;
      else if (f === 3) v += (a + b) >> 1;
      else if (f === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixels[y * stride + x] = v & 0xff;
    }
  }
  return { width, height, pixels };
}

function rasterise(svg, width, height) {
  const img = new Resvg(svg, {
    fitTo: { mode: 'width', value: width },
    font: { loadSystemFonts: false },
    shapeRendering: 2,
  }).render();
  const { width: w, height: h, pixels } = decodePng(img.asPng());
  if (w !== width || h !== height) throw new Error(`rendered ${w}x${h}, wanted ${width}x${height}`);
  return pixels;
}

// ---------------------------------------------------------------- fonts
const FONT_WEIGHTS = [
  ['400Regular/Poppins_400Regular.ttf', 'Poppins-Regular.ttf'],
  ['500Medium/Poppins_500Medium.ttf', 'Poppins-Medium.ttf'],
  ['600SemiBold/Poppins_600SemiBold.ttf', 'Poppins-SemiBold.ttf'],
  ['700Bold/Poppins_700Bold.ttf', 'Poppins-Bold.ttf'],
];
for (const [from, to] of FONT_WEIGHTS) {
  const bytes = readFileSync(mod('@expo-google-fonts', 'poppins', from));
  if (bytes.readUInt32BE(0) !== 0x00010000) throw new Error(`${from} is not a TrueType font`);
  write(`ui/src/assets/fonts/${to}`, bytes);
}

// ---------------------------------------------------------------- flags
const FLAGS = ['br', 'cn', 'de', 'es', 'fr', 'gb', 'in', 'jp', 'kr', 'ru', 'sa'];
for (const cc of FLAGS) {
  const svg = readFileSync(mod('flag-icons', 'flags', '4x3', `${cc}.svg`), 'utf8');
  write(`ui/public/flags/${cc}.png`, encodePng(24, 18, rasterise(svg, 24, 18)));
}

// ---------------------------------------------------------------- logo and icons
const logoSvg = readFileSync(join(here, 'logo.svg'), 'utf8');
const logoPng = (size) => encodePng(size, size, rasterise(logoSvg, size, size));
const logo512 = logoPng(512);
write('ui/src/assets/Quillet-logo.png', logo512);
write('icons/32x32.png', logoPng(32));
write('icons/128x128.png', logoPng(128));
write('icons/128x128@2x.png', logoPng(256));
const windowIcon = rasterise(logoSvg, 32, 32);
write('icons/window-icon.png', encodePng(32, 32, windowIcon));
write('icons/window-icon.rgba', windowIcon);

// The logos of the share-target package that the shell integration writes
// next to its manifest, at the pixel sizes the package asks for.
const PACKAGE_LOGOS = [
  ['Square150x150Logo', 150],
  ['Square44x44Logo', 44],
  ['StoreLogo', 50],
  ['Square310x310Logo', 310],
  ['Square71x71Logo', 71],
];
for (const [name, size] of PACKAGE_LOGOS) write(`icons/package/${name}.png`, logoPng(size));

// ICO with PNG-compressed images, largest last.
{
  const sizes = [16, 24, 32, 48, 64, 128, 256];
  const images = sizes.map((s) => logoPng(s));
  const header = Buffer.alloc(6 + 16 * sizes.length);
  header.writeUInt16LE(0, 0);
  header.writeUInt16LE(1, 2); // icon
  header.writeUInt16LE(sizes.length, 4);
  let offset = header.length;
  sizes.forEach((s, i) => {
    const e = 6 + 16 * i;
    header[e] = s >= 256 ? 0 : s;
    header[e + 1] = s >= 256 ? 0 : s;
    header[e + 2] = 0; // no palette
    header[e + 3] = 0;
    header.writeUInt16LE(1, e + 4); // planes
    header.writeUInt16LE(32, e + 6); // bits per pixel
    header.writeUInt32LE(images[i].length, e + 8);
    header.writeUInt32LE(offset, e + 12);
    offset += images[i].length;
  });
  write('icons/icon.ico', Buffer.concat([header, ...images]));
}

// ICNS with PNG payloads.
{
  const entries = [
    ['icp4', 16],
    ['icp5', 32],
    ['icp6', 64],
    ['ic07', 128],
    ['ic08', 256],
    ['ic09', 512],
  ].map(([type, size]) => {
    const png = size === 512 ? logo512 : logoPng(size);
    const head = Buffer.alloc(8);
    head.write(type, 0, 'latin1');
    head.writeUInt32BE(png.length + 8, 4);
    return Buffer.concat([head, png]);
  });
  const body = Buffer.concat(entries);
  const head = Buffer.alloc(8);
  head.write('icns', 0, 'latin1');
  head.writeUInt32BE(body.length + 8, 4);
  write('icons/icon.icns', Buffer.concat([head, body]));
}

// ---------------------------------------------------------------- sounds
// The same tones the page synthesises when a sound file cannot be played.
const RATE = 44100;

// A gain envelope: 0 at start, linear rise to peak, exponential fall to 0.001 at end.
function envelope(t, start, peakAt, peak, end) {
  if (t < start || t >= end) return 0;
  if (t < peakAt) return (peak * (t - start)) / (peakAt - start);
  return peak * Math.pow(0.001 / peak, (t - peakAt) / (end - peakAt));
}

function wav(samples) {
  const data = Buffer.alloc(samples.length * 2);
  samples.forEach((s, i) => data.writeInt16LE(Math.max(-32768, Math.min(32767, Math.round(s * 32767))), i * 2));
  const h = Buffer.alloc(44);
  h.write('RIFF', 0, 'latin1');
  h.writeUInt32LE(36 + data.length, 4);
  h.write('WAVE', 8, 'latin1');
  h.write('fmt ', 12, 'latin1');
  h.writeUInt32LE(16, 16);
  h.writeUInt16LE(1, 20); // PCM
  h.writeUInt16LE(1, 22); // mono
  h.writeUInt32LE(RATE, 24);
  h.writeUInt32LE(RATE * 2, 28);
  h.writeUInt16LE(2, 32);
  h.writeUInt16LE(16, 34);
  h.write('data', 36, 'latin1');
  h.writeUInt32LE(data.length, 40);
  return Buffer.concat([h, data]);
}

// Received: 587.33 Hz for 0.25 s, then 880 Hz from 0.08 s to 0.38 s.
const received = Array.from({ length: 17640 }, (_, n) => {
  const t = n / RATE;
  const a = envelope(t, 0, 0.02, 0.2, 0.25) * Math.sin(2 * Math.PI * 587.33 * t);
  const b = envelope(t, 0.08, 0.1, 0.25, 0.38) * Math.sin(2 * Math.PI * 880 * (t - 0.08));
  return a + b;
});
write('ui/public/notif_received.wav', wav(received));

// Closed: 523.25 Hz gliding exponentially to 392 Hz over 0.15 s, gone at 0.22 s.
const closed = Array.from({ length: 10584 }, (_, n) => {
  const t = n / RATE;
  const f0 = 523.25, f1 = 392, T = 0.15, r = f1 / f0;
  // phase = integral of the instantaneous frequency
  const phase =
    t <= T
      ? (2 * Math.PI * f0 * T * (Math.pow(r, t / T) - 1)) / Math.log(r)
      : (2 * Math.PI * f0 * T * (r - 1)) / Math.log(r) + 2 * Math.PI * f1 * (t - T);
  return envelope(t, 0, 0.02, 0.15, 0.22) * Math.sin(phase);
});
write('ui/public/notif_closed.wav', wav(closed));

// ---------------------------------------------------------------- licences
copyFileSync(mod('@expo-google-fonts', 'poppins', 'LICENSE_FONT'), out('tools/assets/licenses/Poppins-OFL.txt'));
copyFileSync(mod('flag-icons', 'LICENSE'), out('tools/assets/licenses/flag-icons-LICENSE.txt'));

for (const [rel, len, sha] of written) console.log(`${rel.padEnd(40)} ${String(len).padStart(8)}  ${sha}`);
