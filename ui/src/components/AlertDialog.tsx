import { useTranslation } from '../i18n';
import { MessageLines } from './MessageLines';

export interface AlertDialogProps {
  isOpen: boolean;
  title: string;
  message: string;
  onClose: () => void;
}

/** Tells the user something; one OK button. */
export function AlertDialog({ isOpen, title, message, onClose }: AlertDialogProps) {
  const { t } = useTranslation();
  if (!isOpen) return null;
  return (
    <div class="modal-overlay alert-dialog" role="alertdialog" aria-modal="true">
      <div class="modal-content" style={{ maxWidth: '440px', width: '90%' }}>
        <h3 class="dialog-title" style={{ fontSize: '1.2rem', color: 'var(--text-primary)', marginBottom: '12px' }}>
          {title}
        </h3>
        <div style={{ height: '1px', background: 'var(--glass-border)', marginBottom: '16px' }} />
        <MessageLines class="dialog-message" text={message} />
        <div style={{ display: 'flex', justifyContent: 'flex-end', marginTop: '24px' }}>
          <button class="btn-primary dialog-ok" onClick={onClose}>
            {t('btn_ok', 'OK')}
          </button>
        </div>
      </div>
    </div>
  );
}
