// The page's language service, set up from the stored language when the page
// script loads, with English as the fallback.

import { useEffect, useState } from 'preact/hooks';
import { readSetting, STORAGE_KEYS } from '../storage';
import { DICTIONARIES } from './locales';
import { createLanguageService, type LanguageService } from './service';

export { FlagIcon } from './FlagIcon';
export { LANGUAGES, type Language } from './languages';
export type { Dictionary, LanguageService } from './service';

export const FALLBACK_LANGUAGE = 'en';

let service: LanguageService = createLanguageService(DICTIONARIES, FALLBACK_LANGUAGE, FALLBACK_LANGUAGE);

/**
 * Names the language shown on the root element (`data-language`), for the style
 * sheet's choice of CJK face. The root's `lang` stays "en" in every language.
 */
function markLanguage(code: string): void {
  if (typeof document !== 'undefined') document.documentElement.dataset.language = code;
}

/** Sets the service up from `quillet-language` (else "en"). Runs before the first render. */
export function initLanguage(): void {
  service = createLanguageService(DICTIONARIES, readSetting(STORAGE_KEYS.language) ?? FALLBACK_LANGUAGE, FALLBACK_LANGUAGE);
  markLanguage(service.language());
  service.subscribe(markLanguage);
}

/** Looks a text up in the current language (for event handlers, which keep the text they made). */
export const t = (key: string, defaultText?: string): string => service.t(key, defaultText);

/** Switches the language and redraws every screen that uses `useTranslation`. Does not store it. */
export const changeLanguage = (code: string): void => service.changeLanguage(code);

export const currentLanguage = (): string => service.language();

/** For components: the lookup, redrawn whenever the language changes. */
export function useTranslation(): { t: typeof t; language: string } {
  const [language, setLanguage] = useState(service.language());
  useEffect(() => {
    setLanguage(service.language());
    return service.subscribe(setLanguage);
  }, []);
  return { t, language };
}
