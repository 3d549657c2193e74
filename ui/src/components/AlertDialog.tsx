import { useTranslation } from '../i18n';
import { MessageLines } from './MessageLines';
import './dialog.css';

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
      <div class="modal-content">
        <h3 class="dialog-title">{title}</h3>
        <div class="dialog-rule" />
        <MessageLines class="dialog-message" text={message} />
        <div class="dialog-buttons">
          <button class="btn-primary dialog-ok" onClick={onClose}>
            {t('btn_ok', 'OK')}
          </button>
        </div>
      </div>
    </div>
  );
}
