// The language service: looks texts up by key in the current language's
// dictionary, then in the fallback language's, then takes the caller's default,
// then the key itself. Dictionaries are flat maps of plain texts.

export type Dictionary = Readonly<Record<string, string>>;

export interface LanguageService {
  /** The text to show for a key (see the module comment for the order). */
  t(key: string, defaultText?: string): string;
  /** Makes the code current and tells every subscriber. Any text is accepted. */
  changeLanguage(code: string): void;
  /** The current language code. */
  language(): string;
  /** Calls fn after every change of language; returns the unsubscribe function. */
  subscribe(fn: (code: string) => void): () => void;
}

function lookup(dict: Dictionary | undefined, key: string): string | undefined {
  if (!dict || !Object.prototype.hasOwnProperty.call(dict, key)) return undefined;
  const text = dict[key];
  return typeof text === 'string' ? text : undefined;
}

export function createLanguageService(
  dictionaries: Readonly<Record<string, Dictionary>>,
  initial: string,
  fallback = 'en',
): LanguageService {
  let current = initial;
  const listeners = new Set<(code: string) => void>();
  const dictionary = (code: string) =>
    Object.prototype.hasOwnProperty.call(dictionaries, code) ? dictionaries[code] : undefined;
  return {
    t(key, defaultText) {
      return lookup(dictionary(current), key) ?? lookup(dictionary(fallback), key) ?? defaultText ?? key;
    },
    changeLanguage(code) {
      current = code;
      for (const fn of [...listeners]) fn(code);
    },
    language: () => current,
    subscribe(fn) {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },
  };
}
