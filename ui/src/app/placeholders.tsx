// Stand-ins for the parts of the main window that are built elsewhere: the
// navigation as it is today and today's content of the other tabs (the
// settings tab's language picker). Each is replaced by its real component.

import { useEffect, useRef } from 'preact/hooks';
import logoUrl from '../assets/Quillet-logo.png';
import { changeLanguage, FlagIcon, LANGUAGES, useTranslation } from '../i18n';
import { STORAGE_KEYS, writeSetting } from '../storage';
import type { Tab } from './types';

const TABS: { id: Tab; key: string; text: string }[] = [
  { id: 'home', key: 'nav_home', text: 'Home' },
  { id: 'history', key: 'nav_history', text: 'History' },
  { id: 'settings', key: 'nav_settings', text: 'Settings' },
  { id: 'profile', key: 'nav_profile', text: 'Profile' },
  { id: 'guide', key: 'nav_guide', text: 'Guide' },
  { id: 'about', key: 'nav_about', text: 'About' },
];

export function NavigationStandIn({ currentTab, setTab }: { currentTab: string; setTab: (tab: Tab) => void }) {
  const { t } = useTranslation();
  return (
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
          onClick={() => setTab(x.id)}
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
  );
}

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

/** Today's content of a tab whose screen is not in yet. */
export function TabStandIn({ tab }: { tab: Exclude<Tab, 'home'> }) {
  const { t } = useTranslation();
  const row = TABS.find((x) => x.id === tab);
  return (
    <div class="tab-stand-in" style={{ padding: '32px', height: '100%', overflow: 'auto' }}>
      <h2 class="screen-title" style={{ fontSize: '1.6rem', marginBottom: '16px' }}>
        {row ? t(row.key, row.text) : tab}
      </h2>
      {tab === 'settings' ? <LanguagePicker /> : null}
    </div>
  );
}
