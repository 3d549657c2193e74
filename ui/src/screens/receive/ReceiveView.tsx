import type { DeviceEntry, FileEntry, ProgressMap } from '../../app/types';
import { CancelTransferButton } from '../../components/CancelTransferButton';
import { DevicePill } from '../../components/DevicePill';
import { FileCard } from '../../components/FileCard';
import { useTranslation } from '../../i18n';
import '../../components/transfer-screen.css';

export interface ReceiveViewProps {
  selectedDevice: DeviceEntry | null;
  selectedFiles: readonly FileEntry[];
  fileProgress: ProgressMap;
  handleCancelTransfer: () => unknown;
}

export function ReceiveView({ selectedDevice, selectedFiles, fileProgress, handleCancelTransfer }: ReceiveViewProps) {
  const { t } = useTranslation();
  // Progress carries no direction: what the sender calls sending is receiving here.
  const statusLabel = (status: string) => (status === t('status_sending', 'Sending...') ? t('status_receiving', 'Receiving...') : status);
  return (
    <div class="transfer-screen receive-view">
      <header class="transfer-header">
        <div class="transfer-titles">
          <div class="transfer-title-line">
            <h2>{t('receive_files', 'Receiving Files')}</h2>
            {selectedDevice ? <DevicePill name={selectedDevice.name} tone="success" /> : null}
          </div>
          <p>{t('msg_receiving', 'Receiving files from the connected device.')}</p>
        </div>
      </header>
      <hr class="transfer-rule" />
      <div class="transfer-body">
        <div class="files-toolbar">
          <span class="files-count">{`${t('home_receiving_files', 'Incoming Files')} (${selectedFiles.length})`}</span>
        </div>
        <div class="file-list">
          {selectedFiles.map((file, index) => (
            <FileCard
              key={`${file.name}|${index}`}
              file={file}
              progress={fileProgress[file.name]}
              statusLabel={statusLabel}
              emptyPathText={t('status_receiving', 'Receiving...')}
            />
          ))}
        </div>
      </div>
      <hr class="transfer-rule" />
      <footer class="transfer-footer">
        <CancelTransferButton onCancelTransfer={handleCancelTransfer} />
      </footer>
    </div>
  );
}
