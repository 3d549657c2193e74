// File entries made from paths, and the tests that keep one file from being
// listed twice.

import { fileNameOf } from '../format';
import { getFileSize } from '../shell';
import type { FileEntry } from './types';

/** One entry per path, in order; the sizes are asked for all at once, a failure counting as 0. */
export async function entriesOf(paths: readonly string[]): Promise<FileEntry[]> {
  return Promise.all(
    paths.map(async (path) => {
      let size = 0;
      try {
        size = Number(await getFileSize(path)) || 0;
      } catch {
        /* an unreadable size is shown as 0 */
      }
      return { path, name: fileNameOf(path), size };
    }),
  );
}

/** Already listed: the same path, or the same name with the same size. */
export const isListed = (entry: FileEntry, listed: readonly FileEntry[]) =>
  listed.some((f) => f.path === entry.path || (f.name === entry.name && f.size === entry.size));

/** Drops the entries already listed; entries of one batch are not compared with each other. */
export const unlisted = (entries: readonly FileEntry[], listed: readonly FileEntry[]) => entries.filter((e) => !isListed(e, listed));

/** The distinct paths of a shared batch in first-seen order, and its order-free signature. */
export function sharedBatch(paths: readonly string[]): { paths: string[]; signature: string } {
  const distinct = [...new Set(paths)];
  return { paths: distinct, signature: [...distinct].sort().join('|') };
}
