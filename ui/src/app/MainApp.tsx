// The main window's application. For now the frame (sidebar and title bar),
// a content area per tab, the settings and the update offer; the device list
// and the transfer flows come in on top of it.

import { useEffect, useState } from 'preact/hooks';
import { SplashScreen } from '../components/SplashScreen';
import { Sidebar } from '../frame/Sidebar';
import type { Tab } from '../frame/tabs';
import { TitleBar } from '../frame/TitleBar';
import { useTranslation } from '../i18n';
import { ensureDesktopNotificationPermission } from '../notifications';
import { AboutView } from '../screens/about/AboutView';
import { GuideView } from '../screens/guide/GuideView';
import { HistoryView } from '../screens/history/HistoryView';
import { ProfileView } from '../screens/profile/ProfileView';
import { SettingsView } from '../screens/settings';
import { applyTheme, floatingWindowPref, storedThemeText } from '../storage';
import { quitApplication, UpdateModal, useUpdateOffer } from '../update';

export function MainApp() {
  const { t } = useTranslation();
  const [showSplash, setShowSplash] = useState(true);
  const [currentTab, setCurrentTab] = useState<Tab>('home');
  const updateOffer = useUpdateOffer();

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
          {currentTab === 'settings' ? <SettingsView onTriggerUpdate={updateOffer.offerUpdate} /> : null}
          {currentTab === 'profile' ? <ProfileView /> : null}
          {currentTab === 'guide' ? <GuideView /> : null}
          {currentTab === 'about' ? <AboutView /> : null}
        </main>
      </div>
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
