// This computer as the network sees it (name, address, system, a MAC row) and
// the lifetime totals of the transfer history.

import { Cpu, Download, Eye, EyeOff, Globe, Hash, Star, Upload, type LucideIcon } from 'lucide-preact';
import { useEffect, useState } from 'preact/hooks';
import { maskIp, maskMac } from '../../format';
import { useTranslation } from '../../i18n';
import { errorText, getDeviceName, getLifetimeStats, getLocalIp, getOsInfo } from '../../shell';
import './ProfileView.css';

/** No command tells the page a MAC address; the row shows this placeholder. */
export const PLACEHOLDER_MAC = '00:1A:2B:3C:4D:5E';

interface IdentityRowProps {
  icon: LucideIcon;
  label: string;
  value: string;
  field: string;
  /** For a value that can be hidden: whether it is shown, and the switch. */
  reveal?: { shown: boolean; toggle: () => void };
}

function IdentityRow({ icon: Icon, label, value, field, reveal }: IdentityRowProps) {
  const { t } = useTranslation();
  return (
    <div class="profile-row" data-field={field}>
      <Icon class="profile-row-icon" size={20} />
      <div class="profile-row-text">
        <div class="profile-row-label">{label}</div>
        <div class="profile-row-value">{value}</div>
      </div>
      {reveal ? (
        <button
          type="button"
          class="profile-reveal"
          title={reveal.shown ? t('btn_hide', 'Hide') : t('btn_show', 'Show')}
          onClick={reveal.toggle}
        >
          {reveal.shown ? <EyeOff size={18} /> : <Eye size={18} />}
        </button>
      ) : null}
    </div>
  );
}

function StatTile({ icon: Icon, kind, label, value }: { icon: LucideIcon; kind: string; label: string; value: number }) {
  return (
    <div class={`profile-stat profile-stat-${kind}`}>
      <div class="profile-stat-icon">
        <Icon size={28} />
      </div>
      <div>
        <div class="profile-stat-label">{label}</div>
        <div class="profile-stat-value">{value}</div>
      </div>
    </div>
  );
}

export function ProfileView() {
  const { t } = useTranslation();
  // The first texts are taken in the language of the moment the screen opens.
  const [loadingText] = useState(() => t('status_loading', 'Loading...'));
  // Null until the lookup answers: the row then shows the loading text, which
  // is no address to mask.
  const [ip, setIp] = useState<string | null>(null);
  const [os, setOs] = useState(() => t('default_os', 'Windows 64-bit'));
  const [name, setName] = useState(() => t('default_device_name', 'Desktop PC'));
  const [ipShown, setIpShown] = useState(false);
  const [macShown, setMacShown] = useState(false);
  const [stats, setStats] = useState({ files_sent: 0, files_received: 0 });

  useEffect(() => {
    let alive = true;
    const keep =
      <T,>(set: (value: T) => void) =>
      (value: T) => {
        if (alive) set(value);
      };
    const ignore = () => {
      /* the row keeps its first text */
    };
    getLocalIp().then(keep(setIp), ignore);
    // No such command serves the pages today: the row keeps its default.
    getOsInfo().then(keep(setOs), ignore);
    getDeviceName().then(keep(setName), ignore);
    getLifetimeStats().then(
      keep((s) => setStats({ files_sent: Number(s?.files_sent) || 0, files_received: Number(s?.files_received) || 0 })),
      (err) => console.error('Failed to load stats:', errorText(err)),
    );
    return () => {
      alive = false;
    };
  }, []);

  let shownIp = loadingText;
  if (ip !== null) shownIp = ipShown ? ip : maskIp(ip) || '***.***.***.***';
  const shownMac = macShown ? PLACEHOLDER_MAC : maskMac(PLACEHOLDER_MAC) || '**:**:**:**:**:**';

  return (
    <div class="profile-screen">
      <h2 class="screen-title profile-title">{t('nav_profile', 'System Profile')}</h2>
      <div class="card profile-card">
        <div class="profile-head">
          <div class="profile-avatar">{name.charAt(0).toUpperCase()}</div>
          <div class="profile-name">{name}</div>
          <div class="profile-online">
            <span class="profile-online-dot" />
            {t('online_status', 'Online Now')}
          </div>
        </div>
        <div class="profile-grid">
          <div class="profile-panel profile-identity">
            <IdentityRow
              icon={Globe}
              field="ip"
              label={t('profile_ip', 'LOCAL IP ADDRESS')}
              value={shownIp}
              reveal={{ shown: ipShown, toggle: () => setIpShown((v) => !v) }}
            />
            <IdentityRow icon={Cpu} field="os" label={t('profile_os', 'OPERATING SYSTEM')} value={os} />
            <IdentityRow
              icon={Hash}
              field="mac"
              label={t('profile_mac', 'MAC ADDRESS')}
              value={shownMac}
              reveal={{ shown: macShown, toggle: () => setMacShown((v) => !v) }}
            />
          </div>
          <div class="profile-panel profile-stats">
            <h3 class="profile-stats-title">
              <Star size={18} class="profile-stats-star" /> {t('profile_stats_title', 'Lifetime Statistics')}
            </h3>
            <StatTile icon={Upload} kind="sent" label={t('profile_files_sent', 'Files Sent')} value={stats.files_sent} />
            <StatTile icon={Download} kind="received" label={t('profile_files_received', 'Files Received')} value={stats.files_received} />
          </div>
        </div>
      </div>
    </div>
  );
}
