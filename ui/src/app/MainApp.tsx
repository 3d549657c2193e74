// The main window's application. For now the frame (sidebar and title bar),
// a content area per tab and the language picker; the device list and the
// transfer flows come in on top of it.

import { useEffect, useRef, useState } from 'preact/hooks';
import { SplashScreen } from '../components/SplashScreen';
import { Sidebar } from '../frame/Sidebar';
import type { Tab } from '../frame/tabs';
import { TitleBar } from '../frame/TitleBar';
import { changeLanguage, FlagIcon, LANGUAGES, useTranslation } from '../i18n';
import { ensureDesktopNotificationPermission } from '../notifications';
import { AboutView } from '../screens/about/AboutView';
import { GuideView } from '../screens/guide/GuideView';
import { HistoryView } from '../screens/history/HistoryView';
import { ProfileView } from '../screens/profile/ProfileView';
import { applyTheme, floatingWindowPref, STORAGE_KEYS, storedThemeText, writeSetting } from '../storage';

/** A picked language is switched and stored this long after the pick. */
const LANGUAGE_APPLY_DELAY_MS = 400;

function LanguagePicker() {
  const { t, language } = useTranslation();
  const pending = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => () => clearTimeout(pending.current), []);
  const pick = (code: string) => {
    clearTimeout(pending.current);
    pending.current = setTimeout(() => {
      changeLanguage(code);
      writeSetting(STORAGE_KEYS.language, code);
    }, LANGUAGE_APPLY_DELAY_MS);
  };
  return (
    <div class="card language-picker" style={{ maxWidth: '560px' }}>
      <h3 style={{ marginBottom: '4px' }}>{t('settings_language', 'Language')}</h3>
      <p style={{ color: 'var(--text-secondary)', fontSize: '0.9rem', marginBottom: '16px' }}>
        {t('settings_language_desc', 'Choose your preferred application language.')}
      </p>
      <div style={{ display: 'grid', gridTemplateColumns: 'repeat(auto-fill, minmax(160px, 1fr))', gap: '8px' }}>
        {LANGUAGES.map((row) => (
          <button
            key={row.code}
            type="button"
            class="language-option"
            data-code={row.code}
            data-current={row.code === language ? 'true' : 'false'}
            onClick={() => pick(row.code)}
            style={{
              display: 'flex',
              alignItems: 'center',
              gap: '10px',
              padding: '8px 12px',
              borderRadius: '10px',
              cursor: 'pointer',
              color: 'var(--text-primary)',
              background: row.code === language ? 'rgba(59, 130, 246, 0.15)' : 'var(--bg-glass)',
              border: `1px solid ${row.code === language ? 'var(--accent-primary)' : 'var(--glass-border)'}`,
            }}
          >
            <FlagIcon language={row} />
            <span>{row.native}</span>
          </button>
        ))}
      </div>
    </div>
  );
}

export function MainApp() {
  const { t } = useTranslation();
  const [showSplash, setShowSplash] = useState(true);
  const [currentTab, setCurrentTab] = useState<Tab>('home');

  useEffect(() => {
    applyTheme(storedThemeText());
    ensureDesktopNotificationPermission();
  }, []);

  return (
    <div class="main-app" style={{ display: 'flex', width: '100vw', height: '100vh', background: 'var(--bg-dark)', color: 'var(--text-primary)' }}>
      <Sidebar currentTab={currentTab} setTab={setCurrentTab} />
      <div class="app-column" style={{ flex: 1, minWidth: 0, minHeight: 0, display: 'flex', flexDirection: 'column' }}>
        <TitleBar currentTab={currentTab} isTransferring={false} canShowFloatingWindow={floatingWindowPref() === 'true'} />
        <main class="app-content" style={{ flex: 1, minHeight: 0, overflow: 'auto' }}>
          {currentTab === 'home' ? (
            <div style={{ padding: '32px' }}>
              <h2 class="screen-title" style={{ fontSize: '1.6rem', marginBottom: '16px' }}>
                {t('nav_home', 'Home')}
              </h2>
              <p class="screen-text" style={{ color: 'var(--text-secondary)' }}>
                {t('msg_select_device', 'Securely transfer files over your local network.')}
              </p>
            </div>
          ) : null}
          {currentTab === 'history' ? <HistoryView devices={[]} localDeviceName="" /> : null}
          {currentTab === 'settings' ? (
            <div style={{ padding: '32px' }}>
              <LanguagePicker />
            </div>
          ) : null}
          {currentTab === 'profile' ? <ProfileView /> : null}
          {currentTab === 'guide' ? <GuideView /> : null}
          {currentTab === 'about' ? <AboutView /> : null}
        </main>
      </div>
      {showSplash ? <SplashScreen onFinish={() => setShowSplash(false)} /> : null}
    </div>
  );
}
