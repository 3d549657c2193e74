// The settings the pages keep in the web view's local storage. The origin's
// storage is shared by the main, floating and updates windows and survives
// restarts. On-off settings are the texts "true" and "false".

export const STORAGE_KEYS = {
  language: 'quillet-language',
  theme: 'quillet-theme',
  autoAccept: 'quillet-autoaccept',
  inAppSound: 'quillet-inapp-sound',
  showFloatingWindow: 'show-floating-window',
  pendingUpdate: 'quillet_pending_update',
  mockUpdateMode: 'quillet_mock_update_mode',
  highlightNewHistory: 'highlight_new_history',
  legacyTheme: 'theme',
} as const;

export type StorageKey = (typeof STORAGE_KEYS)[keyof typeof STORAGE_KEYS];

/** The stored text, or null when absent or when storage cannot be read. */
export function readSetting(key: StorageKey): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeSetting(key: StorageKey, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch (err) {
    console.warn(`could not store ${key}:`, err);
  }
}

export function removeSetting(key: StorageKey): void {
  try {
    window.localStorage.removeItem(key);
  } catch {
    /* nothing to remove */
  }
}

export type Theme = 'dark' | 'light';

/** The stored theme text as the root element's data-theme takes it ("dark" when absent). */
export function storedThemeText(): string {
  return readSetting(STORAGE_KEYS.theme) ?? 'dark';
}

/** Applies a theme text to the root element; anything but "light" gives the dark variables. */
export function applyTheme(text: string): void {
  document.documentElement.setAttribute('data-theme', text);
}

/** Auto-accept is on only for the exact text "true" (absent: off). */
export function isAutoAcceptOn(): boolean {
  return readSetting(STORAGE_KEYS.autoAccept) === 'true';
}

/**
 * The floating-window preference as the main window uses it: the stored text,
 * or "true" when absent. (The settings switch shows it on only for a stored "true".)
 */
export function floatingWindowPref(): string {
  return readSetting(STORAGE_KEYS.showFloatingWindow) ?? 'true';
}
