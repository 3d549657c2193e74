// The main window's application. For now a frame: the sidebar with the
// navigation and a content area per tab; the screens,
// the device list and the transfer flows come in on top of it.

import { useEffect, useState } from 'preact/hooks';
import logoUrl from '../assets/Quillet-logo.png';
import { SplashScreen } from '../components/SplashScreen';
import { useTranslation } from '../i18n';
import { ensureDesktopNotificationPermission } from '../notifications';
import { SettingsView } from '../screens/settings';
import { applyTheme, storedThemeText } from '../storage';
import { quitApplication, UpdateModal, useUpdateOffer } from '../update';

export type Tab = 'home' | 'history' | 'settings' | 'profile' | 'guide' | 'about';

const TABS: { id: Tab; key: string; text: string }[] = [
  { id: 'home', key: 'nav_home', text: 'Home' },
  { id: 'history', key: 'nav_history', text: 'History' },
  { id: 'settings', key: 'nav_settings', text: 'Settings' },
  { id: 'profile', key: 'nav_profile', text: 'Profile' },
  { id: 'guide', key: 'nav_guide', text: 'Guide' },
  { id: 'about', key: 'nav_about', text: 'About' },
];

export function MainApp() {
  const { t } = useTranslation();
  const [showSplash, setShowSplash] = useState(true);
  const [currentTab, setCurrentTab] = useState<Tab>('home');
  const updateOffer = useUpdateOffer();

  useEffect(() => {
    applyTheme(storedThemeText());
    ensureDesktopNotificationPermission();
  }, []);

  const tab = TABS.find((x) => x.id === currentTab) ?? TABS[0];
  return (
    <div class="main-app" style={{ display: 'flex', width: '100vw', height: '100vh', background: 'var(--bg-dark)', color: 'var(--text-primary)' }}>
      <nav
        class="app-sidebar"
        style={{
          width: '240px',
          flexShrink: 0,
          display: 'flex',
          flexDirection: 'column',
          gap: '8px',
          padding: '24px 16px',
          borderRight: '1px solid var(--glass-border)',
          background: 'var(--bg-glass)',
        }}
      >
        <div style={{ display: 'flex', alignItems: 'center', gap: '12px', marginBottom: '24px' }}>
          <img src={logoUrl} alt="Quillet Logo" width={40} height={40} style={{ borderRadius: '10px' }} />
          <div>
            <div class="app-name" style={{ fontWeight: 700, fontSize: '1.1rem' }}>
              {t('app_name', 'Quillet')}
            </div>
            <div class="app-tagline" style={{ fontSize: '0.75rem', color: 'var(--text-muted)' }}>
              {t('tagline', 'Offline Fast Transfer')}
            </div>
          </div>
        </div>
        {TABS.map((x) => (
          <button
            key={x.id}
            type="button"
            class="nav-item"
            data-tab={x.id}
            data-active={x.id === currentTab ? 'true' : 'false'}
            onClick={() => setCurrentTab(x.id)}
            style={{
              textAlign: 'left',
              padding: '10px 14px',
              borderRadius: '10px',
              border: 'none',
              cursor: 'pointer',
              fontWeight: 500,
              color: x.id === currentTab ? 'var(--text-primary)' : 'var(--text-secondary)',
              background: x.id === currentTab ? 'var(--bg-glass-hover)' : 'transparent',
            }}
          >
            {t(x.key, x.text)}
          </button>
        ))}
      </nav>
      <main class="app-content" style={{ flex: 1, padding: currentTab === 'settings' ? 0 : '32px', overflow: 'auto' }}>
        {currentTab === 'settings' ? (
          <SettingsView onTriggerUpdate={updateOffer.offerUpdate} />
        ) : (
          <h2 class="screen-title" style={{ fontSize: '1.6rem', marginBottom: '16px' }}>
            {t(tab.key, tab.text)}
          </h2>
        )}
        {currentTab === 'home' ? (
          <p class="screen-text" style={{ color: 'var(--text-secondary)' }}>
            {t('msg_select_device', 'Securely transfer files over your local network.')}
          </p>
        ) : null}
      </main>
      {updateOffer.pendingUpdate ? (
        <UpdateModal
          update={updateOffer.pendingUpdate}
          isOpen={updateOffer.isUpdateOfferOpen}
          onClose={updateOffer.closeUpdateOffer}
          onUpdate={updateOffer.updateNow}
          onExitApp={quitApplication}
        />
      ) : null}
      {showSplash ? <SplashScreen onFinish={() => setShowSplash(false)} /> : null}
    </div>
  );
}
