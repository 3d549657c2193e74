// Every dictionary built into the page script, by language code, in the order
// of the language table. One import and one entry a line.

import type { Dictionary } from '../service';
import en from './en';
import hi from './hi';
import mr from './mr';
import kn from './kn';
import te from './te';
import ta from './ta';
import ml from './ml';
import gu from './gu';
import bn from './bn';
import pa from './pa';
import or from './or';
import es from './es';
import fr from './fr';
import de from './de';
import pt from './pt';
import zh from './zh';
import ja from './ja';
import ko from './ko';
import ar from './ar';
import ru from './ru';

export const DICTIONARIES: Readonly<Record<string, Dictionary>> = {
  en,
  hi,
  mr,
  kn,
  te,
  ta,
  ml,
  gu,
  bn,
  pa,
  or,
  es,
  fr,
  de,
  pt,
  zh,
  ja,
  ko,
  ar,
  ru,
};
