// The main window's tabs, in sidebar order, and the location the title bar
// shows for the screen on display.

export type Tab = 'home' | 'history' | 'settings' | 'profile' | 'guide' | 'about';

export interface TabInfo {
  id: Tab;
  /** Translation key of the label, and its English text. */
  key: string;
  text: string;
}

export const TABS: readonly TabInfo[] = [
  { id: 'home', key: 'nav_home', text: 'Home' },
  { id: 'history', key: 'nav_history', text: 'History' },
  { id: 'settings', key: 'nav_settings', text: 'Settings' },
  { id: 'profile', key: 'nav_profile', text: 'Profile' },
  { id: 'guide', key: 'nav_guide', text: 'Guide' },
  { id: 'about', key: 'nav_about', text: 'About' },
];

/**
 * The title bar's page label for a screen id: a tab's label, the send or
 * receive screen's title while a transfer holds the window, the id itself with
 * a capital for anything else, and Home for no id at all.
 */
export function pageLabel(screen: string, t: (key: string, text?: string) => string): string {
  const tab = TABS.find((x) => x.id === screen);
  if (tab) return t(tab.key, tab.text);
  if (screen === 'sender') return t('send_files', 'Send Files');
  if (screen === 'receiver') return t('receive_files', 'Receiving Files');
  if (screen) return screen.charAt(0).toUpperCase() + screen.slice(1);
  return t('nav_home', 'Home');
}
