// The navigation column on the left of the main window: a handle to move the
// window with the product's logo and name, the six tabs and the Download tile.

import { BookOpen, Clock, Download, House, Info, Settings, User, type LucideIcon } from 'lucide-preact';
import logoUrl from '../assets/Quillet-logo.png';
import { useTranslation } from '../i18n';
import { errorText, revealFile } from '../shell';
import { DRAG_REGION, startWindowDrag } from './dragRegion';
import { TABS, type Tab } from './tabs';
import './Sidebar.css';

/** Where the product can be downloaded. */
export const DOWNLOAD_PAGE_URL = 'https://www.corvantel.example/quillet/download';

const ICONS: Record<Tab, LucideIcon> = {
  home: House,
  history: Clock,
  settings: Settings,
  profile: User,
  guide: BookOpen,
  about: Info,
};

export interface SidebarProps {
  /** The id of the tab on display. */
  currentTab: string;
  /** Shows the given tab. */
  setTab: (tab: Tab) => void;
}

/**
 * The download page is handed to the program's reveal command, which opens
 * files and folders only: it answers a web address with "FILE_NOT_FOUND", and
 * the user is told nothing.
 */
function openDownloadPage() {
  revealFile(DOWNLOAD_PAGE_URL).catch((err) => console.error('Failed to open website:', errorText(err)));
}

export function Sidebar({ currentTab, setTab }: SidebarProps) {
  const { t } = useTranslation();
  return (
    <nav class="app-sidebar">
      <div class="sidebar-handle" {...DRAG_REGION} onMouseDown={startWindowDrag}>
        <img class="sidebar-logo" src={logoUrl} alt="Quillet Logo" width={96} height={96} draggable={false} {...DRAG_REGION} />
        <h1 class="sidebar-title gradient-text" {...DRAG_REGION}>
          {t('app_name', 'Quillet')}
        </h1>
        <p class="sidebar-tagline">{t('tagline', 'Offline Fast Transfer')}</p>
      </div>
      <div class="sidebar-tabs">
        {TABS.map((tab) => {
          const Icon = ICONS[tab.id];
          const active = tab.id === currentTab;
          return (
            <button
              key={tab.id}
              type="button"
              class={active ? 'nav-item active' : 'nav-item'}
              data-tab={tab.id}
              data-active={active ? 'true' : 'false'}
              onClick={() => setTab(tab.id)}
            >
              <Icon size={20} />
              <span class="nav-item-label">{t(tab.key, tab.text)}</span>
            </button>
          );
        })}
      </div>
      <div class="sidebar-divider" />
      <button
        type="button"
        class="sidebar-download"
        title={t('tooltip_open_downloads', 'Download Quillet Application')}
        onClick={openDownloadPage}
      >
        <Download size={18} />
        <span>Download</span>
      </button>
    </nav>
  );
}
