// Files dropped on the send screen: one entry per path, less those already
// selected (the same path, or the same name with the same size).

import { entriesOf, unlisted } from '../../app/fileEntries';
import type { FileEntry } from '../../app/types';

export async function droppedFiles(paths: readonly string[], selected: readonly FileEntry[]): Promise<FileEntry[]> {
  if (paths.length === 0) return [];
  return unlisted(await entriesOf(paths), selected);
}

/** The text the page gets for a file dropped from outside: its full path where the web view tells it. */
export function droppedPathOf(file: File): string {
  const f = file as File & { path?: string };
  return f.path || f.webkitRelativePath || f.name;
}
