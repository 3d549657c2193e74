// File entries made from paths, and the tests that keep one file from being
// listed twice.

import { fileNameOf } from '../format';
import { getFileSize, listFolderFiles } from '../shell';
import type { FileEntry } from './types';

/** The files a folder holds, or null when the path is not a folder. */
async function folderEntries(path: string): Promise<FileEntry[] | null> {
  try {
    const files = await listFolderFiles(path);
    if (!Array.isArray(files)) return null;
    return files.map((f) => ({ path: f.path, name: fileNameOf(f.path), size: Number(f.size) || 0 }));
  } catch {
    return null;
  }
}

/**
 * One entry per path, in order; a folder stands for the files under it, each an
 * entry of its own (a folder cannot be sent as one file). The sizes are asked
 * for all at once, a failure counting as 0.
 */
export async function entriesOf(paths: readonly string[]): Promise<FileEntry[]> {
  const lists = await Promise.all(
    paths.map(async (path) => {
      const [inFolder, size] = await Promise.all([
        folderEntries(path),
        getFileSize(path).then(
          (n) => Number(n) || 0,
          () => 0, // an unreadable size is shown as 0
        ),
      ]);
      return inFolder ?? [{ path, name: fileNameOf(path), size }];
    }),
  );
  return lists.flat();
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
