// The kind of a file by its extension, for the icon of its card.

export type FileKind = 'image' | 'video' | 'audio' | 'archive' | 'code' | 'file';

/** The kind of each known extension (lower case). */
export const KINDS: Readonly<Record<string, FileKind>> = {
  jpg: 'image',
  jpeg: 'image',
  png: 'image',
  gif: 'image',
  webp: 'image',
  mp4: 'video',
  mov: 'video',
  avi: 'video',
  mkv: 'video',
  mp3: 'audio',
  wav: 'audio',
  ogg: 'audio',
  zip: 'archive',
  rar: 'archive',
  tar: 'archive',
  gz: 'archive',
  '7z': 'archive',
  js: 'code',
  ts: 'code',
  json: 'code',
  html: 'code',
  css: 'code',
};

/** The extension is the text after the last "." (a name without one counts whole), lower-cased. */
export function fileKind(name: string): FileKind {
  const ext = name.slice(name.lastIndexOf('.') + 1).toLowerCase();
  return Object.prototype.hasOwnProperty.call(KINDS, ext) ? KINDS[ext] : 'file';
}

