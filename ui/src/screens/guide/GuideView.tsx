// Nine help cards on how to use the program.

import { CircleAlert, CircleCheck, Clock, File, Inbox, Play, Search, Send, Wifi, type LucideIcon } from 'lucide-preact';
import { useTranslation } from '../../i18n';
import './GuideView.css';

interface GuideCard {
  id: string;
  icon: LucideIcon;
  title: string;
  text: string;
}

export const GUIDE_CARDS: readonly GuideCard[] = [
  { id: 'start', icon: Play, title: 'guide_getting_started_title', text: 'guide_getting_started_desc' },
  { id: 'discover', icon: Search, title: 'guide_discovery_title', text: 'guide_discovery_desc' },
  { id: 'connect', icon: Wifi, title: 'guide_connecting_title', text: 'guide_connecting_desc' },
  { id: 'select', icon: File, title: 'guide_files_title', text: 'guide_files_desc' },
  { id: 'send', icon: Send, title: 'guide_sending_title', text: 'guide_sending_desc' },
  { id: 'receive', icon: Inbox, title: 'guide_receiving_title', text: 'guide_receiving_desc' },
  { id: 'progress', icon: CircleCheck, title: 'guide_progress_title', text: 'guide_progress_desc' },
  { id: 'history', icon: Clock, title: 'guide_history_title', text: 'guide_history_desc' },
  { id: 'troubleshoot', icon: CircleAlert, title: 'guide_troubleshooting_title', text: 'guide_troubleshooting_desc' },
];

export function GuideView() {
  const { t } = useTranslation();
  return (
    <div class="guide-screen">
      <div class="guide-column">
        <header class="guide-header">
          <h2 class="screen-title guide-title">{t('nav_guide', 'Guide')}</h2>
          <p class="guide-intro">{t('guide_intro_desc')}</p>
        </header>
        <div class="guide-grid">
          {GUIDE_CARDS.map(({ id, icon: Icon, title, text }) => (
            <article key={id} class="card glass-panel guide-card" data-card={id}>
              <div class="guide-card-icon">
                <Icon size={28} />
              </div>
              <h3 class="guide-card-title">{t(title)}</h3>
              <p class="guide-card-text">{t(text)}</p>
            </article>
          ))}
        </div>
      </div>
    </div>
  );
}
