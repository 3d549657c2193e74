// Byte counts as people read them: 1.5 KB, 2 MB, 1.25 GB.

const UNITS = ['Bytes', 'KB', 'MB', 'GB', 'TB'] as const;

/**
 * The unit is chosen first (powers of 1024), then the value is rounded to two
 * decimals and written in its shortest form, so 1,048,575 bytes read "1024 KB".
 * Sizes past the last unit stay in TB.
 */
export function formatFileSize(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return '0 Bytes';
  const index = Math.min(Math.max(Math.floor(Math.log(bytes) / Math.log(1024)), 0), UNITS.length - 1);
  const value = Number((bytes / 1024 ** index).toFixed(2));
  return `${value} ${UNITS[index]}`;
}
