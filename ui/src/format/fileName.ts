// The name of a file from a path of either platform's form.

import { t } from '../i18n';

/** The text after the last "\\" or "/" (the whole path without one); a generic name when that is empty. */
export function fileNameOf(path: string): string {
  const name = path.slice(Math.max(path.lastIndexOf('\\'), path.lastIndexOf('/')) + 1);
  return name || t('file_default_name', 'file');
}
