// The update offer over the main window. A mandatory release covers the whole
// window and can only be installed or the program ended; an optional one is a
// dialog that can be put off.

import { Download, FileText, HardDrive, LogOut, TriangleAlert, X } from 'lucide-preact';
import logoUrl from '../assets/Quillet-logo.png';
import { DividerButton } from '../components/DividerButton';
import { useTranslation } from '../i18n';
import type { UpdateInfo } from '../shell';
import './UpdateModal.css';

export interface UpdateModalProps {
  update: UpdateInfo | null;
  isOpen: boolean;
  onClose: () => void;
  onUpdate: () => void;
  onExitApp?: () => void;
}

/** Release notes come from the update service: shown as text, line breaks kept. */
function ReleaseNotes({ notes, title }: { notes: string; title: string }) {
  return (
    <div class="update-offer-notes">
      <div class="update-offer-notes-head">
        <FileText size={14} />
        <span>{title}</span>
      </div>
      <div class="update-offer-notes-body">{notes}</div>
    </div>
  );
}

/** The version chip (with its prefix) and, when the release has one, the size chip. */
function ReleaseChips({ label, size }: { label: string; size: string | null }) {
  return (
    <div class="update-offer-chips">
      <span class="update-offer-chip update-offer-version">{label}</span>
      {size ? (
        <span class="update-offer-chip update-offer-size">
          <HardDrive size={14} />
          {size}
        </span>
      ) : null}
    </div>
  );
}

export function UpdateModal({ update, isOpen, onClose, onUpdate, onExitApp }: UpdateModalProps) {
  const { t } = useTranslation();
  if (!isOpen || !update) return null;
  const notes = typeof update.notes === 'string' && update.notes ? update.notes : null;
  const size = typeof update.size === 'string' && update.size ? update.size : null;
  const notesTitle = t('update_release_notes', 'Release Notes');

  if (update.is_force_update === true) {
    return (
      <div id="force-update-fullscreen-overlay" class="update-offer-forced" role="alertdialog" aria-modal="true">
        <div class="update-offer-glows" aria-hidden="true">
          <div class="update-offer-glow update-offer-glow-a" />
          <div class="update-offer-glow update-offer-glow-b" />
        </div>
        <div class="update-offer-forced-column">
          <div class="update-offer-logo">
            <img src={logoUrl} alt="Quillet Logo" width={84} height={84} />
            <span class="update-offer-logo-badge">
              <TriangleAlert size={16} />
            </span>
          </div>
          <h2 class="update-offer-title">{t('update_force_title', 'Update Required')}</h2>
          <p class="update-offer-desc">
            {t(
              'update_force_desc',
              'A mandatory update is required to continue using Quillet. All functionality is disabled until the application is updated.',
            )}
          </p>
          <ReleaseChips label={`New Version: v${update.version}`} size={size} />
          {notes ? <ReleaseNotes notes={notes} title={notesTitle} /> : null}
          <button type="button" class="btn-primary update-offer-update" onClick={onUpdate}>
            <Download size={18} />
            {t('btn_update_now', 'Update Now')}
          </button>
          <DividerButton margin="4px 0" />
          <button type="button" class="update-offer-exit" onClick={onExitApp ?? onClose}>
            <LogOut size={18} />
            {t('btn_close_application', 'Close Application')}
          </button>
          <p class="update-offer-hint">
            {t('update_install_hint', 'Clicking Update Now will open the updater and install the new version.')}
          </p>
        </div>
      </div>
    );
  }

  return (
    <div
      class="update-offer-backdrop"
      onClick={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div class="update-offer-dialog" role="dialog" aria-modal="true">
        <button type="button" class="update-offer-close" aria-label="Close" onClick={onClose}>
          <X size={18} />
        </button>
        <span class="update-offer-badge">
          <Download size={26} />
        </span>
        <h2 class="update-offer-title">{t('update_optional_title', 'Update Available')}</h2>
        <p class="update-offer-desc">
          {t('update_optional_desc', 'A new version of Quillet is available with performance enhancements and improvements.')}
        </p>
        <ReleaseChips label={`v${update.version}`} size={size} />
        {notes ? <ReleaseNotes notes={notes} title={notesTitle} /> : null}
        <div class="update-offer-actions">
          <button type="button" class="btn-secondary update-offer-later" onClick={onClose}>
            {t('btn_later', 'Later')}
          </button>
          <button type="button" class="btn-primary update-offer-update" onClick={onUpdate}>
            <Download size={18} />
            {t('btn_update_now', 'Update Now')}
          </button>
        </div>
      </div>
    </div>
  );
}
