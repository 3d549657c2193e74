// The kind of a file by the ending of its name, which picks its icon. The
// history knows one kind more than the file cards: documents in PDF.

import { KINDS as CARD_KINDS, type FileKind as CardKind } from '../../components/fileKind';

export type FileKind = 'pdf' | CardKind;

const KINDS: Readonly<Record<string, FileKind>> = { pdf: 'pdf', ...CARD_KINDS };

/** A name without a "." has no ending and is a plain file. */
export function fileKind(name: string | null | undefined): FileKind {
  const text = name ?? '';
  const dot = text.lastIndexOf('.');
  if (dot < 0) return 'file';
  const ending = text.slice(dot + 1).toLowerCase();
  return Object.prototype.hasOwnProperty.call(KINDS, ending) ? KINDS[ending] : 'file';
}
