// The settings tab: language, theme, device name, download folder, auto-accept,
// floating window, sounds, shell integration and updates. Choices live in local
// storage (shell integration aside, which the program installs); the language,
// theme, auto-accept and floating-window choices land after a short delay with
// a loader on the control, the others at once.

import { AppWindow, Bell, CloudDownload, Globe, HardDrive, Loader2, Moon, Settings, Share2, Shield, Sun, type LucideIcon } from 'lucide-preact';
import { useEffect, useState } from 'preact/hooks';
import { changeLanguage, useTranslation } from '../../i18n';
import { isInAppSoundEnabled, playReceivedSound } from '../../notifications';
import {
  emit,
  errorText,
  getDeviceName,
  getDownloadPath,
  isShellIntegrationRegistered,
  registerShellIntegration,
  unregisterShellIntegration,
  type UpdateInfo,
} from '../../shell';
import { applyTheme, floatingWindowPref, isAutoAcceptOn, readSetting, STORAGE_KEYS, writeSetting } from '../../storage';
import { LanguagePicker } from './LanguagePicker';
import { ToggleSwitch, type ToggleSwitchProps } from './ToggleSwitch';
import { UpdateSection } from './UpdateSection';
import { CHANGE_DELAY_MS, LOCATION_DELAY_MS, useBusyMarker } from './useBusyMarker';
import './settings.css';

export interface SettingsViewProps {
  onTriggerUpdate?: (update: UpdateInfo) => void;
}

/** The stored theme, else the one the page shows, else dark. */
function initialTheme(): string {
  return readSetting(STORAGE_KEYS.theme) ?? document.documentElement.getAttribute('data-theme') ?? 'dark';
}

function setTheme(theme: string): void {
  applyTheme(theme);
  writeSetting(STORAGE_KEYS.theme, theme);
}

const onOff = (on: boolean) => (on ? 'true' : 'false');

function SectionHead({ icon: Icon, title }: { icon: LucideIcon; title: string }) {
  return (
    <h3 class="settings-section-head">
      <Icon size={20} class="settings-section-icon" />
      <span>{title}</span>
    </h3>
  );
}

function SettingText({ label, desc, narrow = false }: { label: string; desc: string; narrow?: boolean }) {
  return (
    <div class={narrow ? 'settings-row-text settings-share-text' : 'settings-row-text'}>
      <div class="settings-label">{label}</div>
      <p class="settings-desc">{desc}</p>
    </div>
  );
}

interface SwitchSectionProps {
  section: string;
  icon: LucideIcon;
  title: string;
  label: string;
  desc: string;
  /** No rule above: the section continues the one before it. */
  joined?: boolean;
  /** The description is kept to a readable width. */
  narrowText?: boolean;
  toggle: Omit<ToggleSwitchProps, 'label'>;
}

/** A section holding one setting: its text on the left, its switch on the right. */
function SwitchSection({ section, icon, title, label, desc, joined = false, narrowText = false, toggle }: SwitchSectionProps) {
  return (
    <section class={joined ? 'settings-section settings-section-joined' : 'settings-section'} data-section={section}>
      <SectionHead icon={icon} title={title} />
      <div class="settings-row">
        <SettingText label={label} desc={desc} narrow={narrowText} />
        <ToggleSwitch label={label} {...toggle} />
      </div>
    </section>
  );
}

export function SettingsView({ onTriggerUpdate }: SettingsViewProps) {
  const { t } = useTranslation();
  const busy = useBusyMarker();
  const { marker } = busy;

  const [theme, setThemeShown] = useState(initialTheme);
  const [autoAccept, setAutoAccept] = useState(isAutoAcceptOn);
  // On unless the stored preference says otherwise, exactly as the main window reads it.
  const [showFloating, setShowFloating] = useState(() => floatingWindowPref() === 'true');
  const [sound, setSound] = useState(isInAppSoundEnabled);
  const [shellRegistered, setShellRegistered] = useState(true);
  const [shellBusy, setShellBusy] = useState(false);
  // null: not known (yet); the default name stands in when the program cannot tell.
  const [deviceName, setDeviceName] = useState<string | null>('...');
  const [downloadPath, setDownloadPath] = useState('...');

  useEffect(() => {
    setTheme(theme);
    getDeviceName().then(
      (name) => busy.isOpen() && setDeviceName(String(name)),
      () => busy.isOpen() && setDeviceName(null),
    );
    getDownloadPath().then(
      (path) => busy.isOpen() && typeof path === 'string' && setDownloadPath(path),
      (err) => console.warn('get_download_path failed:', errorText(err)),
    );
    isShellIntegrationRegistered().then(
      (on) => busy.isOpen() && setShellRegistered(on === true),
      () => {},
    );
  }, []);

  const pickLanguage = (code: string) =>
    busy.run('lang', CHANGE_DELAY_MS, () => {
      changeLanguage(code);
      writeSetting(STORAGE_KEYS.language, code);
    });

  const pickTheme = (next: 'light' | 'dark') =>
    busy.run(next === 'light' ? 'theme_light' : 'theme_dark', CHANGE_DELAY_MS, (open) => {
      setTheme(next);
      if (open) setThemeShown(next);
    });

  const changeLocation = () => busy.run('loc', LOCATION_DELAY_MS, () => {});

  const moveAutoAccept = (on: boolean) =>
    busy.run('autoAccept', CHANGE_DELAY_MS, (open) => {
      writeSetting(STORAGE_KEYS.autoAccept, onOff(on));
      if (open) setAutoAccept(on);
    });

  const moveFloating = (on: boolean) => {
    busy.begin('showFloatingWindow');
    // The main window follows the event at once; the switch and the stored key
    // follow once the delay has passed.
    emit('floating_window_toggle', { value: onOff(on) }).then(
      () =>
        busy.finishAfter(CHANGE_DELAY_MS, (open) => {
          writeSetting(STORAGE_KEYS.showFloatingWindow, onOff(on));
          if (open) setShowFloating(on);
        }),
      (err) => {
        // The main window did not hear of it: keep the old setting.
        console.error('Failed to send floating_window_toggle:', errorText(err));
        busy.clear();
      },
    );
  };

  const moveSound = (on: boolean) => {
    setSound(on);
    writeSetting(STORAGE_KEYS.inAppSound, onOff(on));
    if (on) playReceivedSound();
  };

  const moveShellIntegration = async () => {
    setShellBusy(true);
    try {
      if (shellRegistered) {
        await unregisterShellIntegration();
        if (busy.isOpen()) setShellRegistered(false);
      } else {
        await registerShellIntegration();
        if (busy.isOpen()) setShellRegistered(true);
      }
    } catch (err) {
      console.error('Failed to toggle shell integration:', errorText(err));
    }
    if (busy.isOpen()) setShellBusy(false);
  };

  const themeButton = (value: 'light' | 'dark', Icon: LucideIcon, label: string) => {
    const pending = marker === (value === 'light' ? 'theme_light' : 'theme_dark');
    return (
      <button
        type="button"
        class="settings-theme-button"
        data-theme-value={value}
        data-active={theme === value ? 'true' : 'false'}
        disabled={marker !== null}
        onClick={() => pickTheme(value)}
      >
        {pending ? <Loader2 class="spin" size={16} /> : <Icon size={16} />}
        <span>{label}</span>
      </button>
    );
  };

  return (
    <div class="settings-view">
      <h1 class="settings-title">{t('nav_settings', 'Settings')}</h1>
      <div class="card settings-card">
        <section class="settings-section" data-section="language">
          <SectionHead icon={Globe} title={t('settings_language', 'Language')} />
          <p class="settings-desc settings-desc-lead">{t('settings_language_desc', 'Choose your preferred application language.')}</p>
          <LanguagePicker busy={marker === 'lang'} onPick={pickLanguage} />
        </section>

        <section class="settings-section" data-section="appearance">
          <SectionHead icon={Sun} title={t('settings_appearance', 'Appearance')} />
          <div class="settings-row">
            <SettingText label={t('settings_theme', 'Theme')} desc={t('settings_theme_desc', 'Switch between Dark and Light mode.')} />
            <div class="settings-theme-toggle" role="group">
              {themeButton('light', Sun, t('theme_light', 'Light'))}
              {themeButton('dark', Moon, t('theme_dark', 'Dark'))}
            </div>
          </div>
        </section>

        <section class="settings-section" data-section="device">
          <SectionHead icon={Settings} title={t('settings_device', 'Device Identification')} />
          <label class="settings-label" for="settings-device-name">
            {t('settings_device_name', 'Device Name')}
          </label>
          <input
            id="settings-device-name"
            class="settings-field settings-device-name"
            type="text"
            readOnly
            value={deviceName ?? t('default_device_name', 'Desktop PC')}
          />
          <p class="settings-desc">
            {t('settings_device_desc', 'This name will be visible to other Quillet devices on your network.')}
          </p>
        </section>

        <section class="settings-section" data-section="storage">
          <SectionHead icon={HardDrive} title={t('settings_storage', 'Storage & Downloads')} />
          <label class="settings-label" for="settings-download-path">
            {t('settings_download_loc', 'Download Location')}
          </label>
          <div class="settings-location-row">
            <input
              id="settings-download-path"
              class="settings-field settings-download-path"
              type="text"
              readOnly
              value={downloadPath}
              title={downloadPath}
            />
            <button type="button" class="btn-primary settings-change-location" disabled={marker === 'loc'} onClick={changeLocation}>
              {marker === 'loc' ? <Loader2 class="spin" size={18} /> : t('btn_change', 'Change')}
            </button>
          </div>
        </section>

        <SwitchSection
          section="security"
          icon={Shield}
          title={t('settings_security', 'Security')}
          label={t('settings_auto_accept', 'Auto-accept transfers')}
          desc={t('settings_auto_accept_desc', 'Automatically accept incoming files from trusted devices without asking.')}
          toggle={{ name: 'autoAccept', checked: autoAccept, busy: marker === 'autoAccept', onChange: moveAutoAccept }}
        />
        <SwitchSection
          section="floating"
          joined
          icon={AppWindow}
          title={t('floating_window', 'Floating Window')}
          label={t('show_floating_window', 'Show Floating Window')}
          desc={t(
            'show_floating_window_desc',
            'Show a floating window for transfer progress when the main window loses focus while sending or receiving files.',
          )}
          toggle={{ name: 'showFloatingWindow', checked: showFloating, busy: marker === 'showFloatingWindow', onChange: moveFloating }}
        />
        <SwitchSection
          section="notifications"
          icon={Bell}
          title={t('settings_notifications', 'Notifications')}
          label={t('settings_notif_sound', 'In-App Notification Sound')}
          desc={t('settings_notif_sound_desc', 'Play a tune when in-app notifications are received and closed.')}
          toggle={{ name: 'inAppSound', checked: sound, onChange: moveSound }}
        />
        <SwitchSection
          section="share"
          narrowText
          icon={Share2}
          title={t('settings_system_share', 'System & File Share Options')}
          label={t('settings_context_menu', "File Explorer 'Share with Quillet' & Send To")}
          desc={t(
            'settings_context_menu_desc',
            "Enables Quillet in the Windows right-click context menu ('Share with Quillet') and the 'Send to' menu so you can share any file or folder directly from File Explorer.",
          )}
          toggle={{ name: 'shellIntegration', variant: 'shell', checked: shellRegistered, busy: shellBusy, onChange: () => void moveShellIntegration() }}
        />

        <section class="settings-section settings-section-joined" data-section="updates">
          <SectionHead icon={CloudDownload} title={t('settings_updates', 'Application Updates')} />
          <UpdateSection onTriggerUpdate={onTriggerUpdate} />
        </section>
      </div>
    </div>
  );
}
