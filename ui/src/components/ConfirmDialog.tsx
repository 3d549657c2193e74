import { useTranslation } from '../i18n';
import { MessageLines } from './MessageLines';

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
        <h3 class="dialog-title" style={{ fontSize: '1.2rem', color: 'var(--text-primary)', marginBottom: '12px' }}>
          {title}
        </h3>
        <div style={{ height: '1px', background: 'var(--glass-border)', marginBottom: '16px' }} />
        <MessageLines class="dialog-message" text={message} />
        <div style={{ display: 'flex', justifyContent: 'flex-end', gap: '12px', marginTop: '24px' }}>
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
