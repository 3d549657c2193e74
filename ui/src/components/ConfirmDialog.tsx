import { useTranslation } from '../i18n';
import { MessageLines } from './MessageLines';
import './dialog.css';

export interface ConfirmDialogProps {
  isOpen: boolean;
  title: string;
  message: string;
  onConfirm: () => void;
  onCancel: () => void;
  confirmLabel?: string;
  cancelLabel?: string;
}

/** Asks the user to confirm. It never closes itself: its owner sets isOpen false. */
export function ConfirmDialog({ isOpen, title, message, onConfirm, onCancel, confirmLabel, cancelLabel }: ConfirmDialogProps) {
  const { t } = useTranslation();
  if (!isOpen) return null;
  return (
    <div class="modal-overlay confirm-dialog" role="dialog" aria-modal="true">
      <div class="modal-content">
        <h3 class="dialog-title">{title}</h3>
        <div class="dialog-rule" />
        <MessageLines class="dialog-message" text={message} />
        <div class="dialog-buttons">
          <button class="btn-danger dialog-cancel" onClick={onCancel}>
            {cancelLabel ?? t('btn_cancel', 'Cancel')}
          </button>
          <button class="btn-primary dialog-confirm" onClick={onConfirm}>
            {confirmLabel ?? t('btn_confirm', 'Confirm')}
          </button>
        </div>
      </div>
    </div>
  );
}
