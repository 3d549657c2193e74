import { X } from 'lucide-preact';
import { useState } from 'preact/hooks';
import { useTranslation } from '../i18n';
import { ConfirmDialog } from './ConfirmDialog';

/** The red Cancel Transfer button of the send and receive screens, asking before it cancels. */
export function CancelTransferButton({ onCancelTransfer }: { onCancelTransfer: () => unknown }) {
  const { t } = useTranslation();
  const [asking, setAsking] = useState(false);
  return (
    <>
      <button type="button" class="btn-danger cancel-transfer" onClick={() => setAsking(true)}>
        <X size={18} />
        {t('btn_cancel_transfer', 'Cancel Transfer')}
      </button>
      <ConfirmDialog
        isOpen={asking}
        title={t('title_cancel_transfer', 'Cancel Transfer')}
        message={t('msg_cancel_confirm', 'Are you sure you want to cancel the ongoing transfer?')}
        cancelLabel={t('btn_cancel', 'Cancel')}
        confirmLabel={t('btn_cancel_transfer', 'Cancel Transfer')}
        onCancel={() => setAsking(false)}
        onConfirm={() => {
          setAsking(false);
          onCancelTransfer();
        }}
      />
    </>
  );
}
