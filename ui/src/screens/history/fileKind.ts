// The kind of a file by the ending of its name, which picks its icon.

export type FileKind = 'pdf' | 'image' | 'video' | 'audio' | 'archive' | 'code' | 'file';

const KINDS: Record<string, FileKind> = {
  pdf: 'pdf',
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

export function fileKind(name: string | null | undefined): FileKind {
  const text = name ?? '';
  const dot = text.lastIndexOf('.');
  if (dot < 0) return 'file';
  const ending = text.slice(dot + 1).toLowerCase();
  return Object.prototype.hasOwnProperty.call(KINDS, ending) ? KINDS[ending] : 'file';
}
