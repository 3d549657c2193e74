// Every dictionary built into the page script, by language code.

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
};
