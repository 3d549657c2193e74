import { ArrowLeft, Clock, CloudUpload, Loader2, Plus, Send, Trash2 } from 'lucide-preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import type { DeviceEntry, FileEntry, ProgressMap, SendMoment } from '../../app/types';
import { CancelTransferButton } from '../../components/CancelTransferButton';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { DevicePill } from '../../components/DevicePill';
import { FileCard } from '../../components/FileCard';
import { useTranslation } from '../../i18n';
import { onDragDrop } from '../../shell';
import { droppedFiles, droppedPathOf } from './droppedFiles';
import '../../components/transfer-screen.css';

export interface SendViewProps {
  selectedDevice: DeviceEntry | null;
  selectedFiles: readonly FileEntry[];
  lobbyFiles: readonly FileEntry[];
  fileProgress: ProgressMap;
  isTransferring: boolean;
  isRequestingTransfer?: boolean;
  handleSelectFiles: () => unknown;
  handleRemoveFile: (index: number) => void;
  handleClearAllFiles: () => void;
  handleTransferFiles: () => unknown;
  handleCancelTransfer: () => unknown;
  handleDisconnectDevice?: () => unknown;
  onDisconnectDevice?: () => unknown;
  handleFilesAdded?: (files: FileEntry[], moment?: SendMoment | null) => void;
  onFilesAdded?: (files: FileEntry[], moment?: SendMoment | null) => void;
  /** The screen as it stands, handed back with dropped files so that a late answer is known as such. */
  moment?: SendMoment | null;
}

export function SendView(props: SendViewProps) {
  const { selectedDevice, selectedFiles, lobbyFiles, fileProgress, isTransferring } = props;
  const requesting = props.isRequestingTransfer === true;
  const busy = isTransferring || requesting;
  const addFiles = props.handleFilesAdded ?? props.onFilesAdded;
  const disconnect = props.handleDisconnectDevice ?? props.onDisconnectDevice ?? props.handleCancelTransfer;
  const { t } = useTranslation();
  const [dragActive, setDragActive] = useState(false);
  const [askDisconnect, setAskDisconnect] = useState(false);

  // Read at the drop, not when the drop handler was made.
  const shownMoment = useRef(props.moment);
  shownMoment.current = props.moment;

  const addDropped = async (paths: string[]) => {
    if (paths.length === 0 || busy) return;
    // The sizes take a moment; the files are for the screen as it stood at the drop.
    const moment = shownMoment.current;
    try {
      const fresh = await droppedFiles(paths, selectedFiles);
      if (fresh.length > 0) addFiles?.(fresh, moment);
    } catch (err) {
      console.error('Drop error:', err);
    }
  };

  // Drops reported by the shell carry real paths; resubscribed so that the duplicate test sees the current selection.
  useEffect(
    () =>
      onDragDrop((event) => {
        if (busy) {
          setDragActive(false);
          return;
        }
        if (event.type === 'over') setDragActive(true);
        else if (event.type === 'drop') {
          setDragActive(false);
          if (event.paths.length > 0) addDropped(event.paths);
        } else setDragActive(false);
      }),
    [isTransferring, requesting, selectedFiles, addFiles], // eslint-disable-line react-hooks/exhaustive-deps
  );

  const onDragOver = (e: DragEvent) => {
    e.preventDefault();
    if (!busy) setDragActive(true);
  };
  const onDragLeave = (e: DragEvent) => {
    e.preventDefault();
    setDragActive(false);
  };
  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    setDragActive(false);
    if (busy) return;
    const paths = [...(e.dataTransfer?.files ?? [])].map(droppedPathOf).filter((p) => p !== '');
    if (paths.length > 0) addDropped(paths);
  };

  const canTransfer = selectedFiles.length > 0 && !requesting;
  const disconnectMessage = selectedDevice
    ? `${t('msg_disconnect_confirm', 'Are you sure you want to disconnect from this device?')} (${selectedDevice.name})`
    : t('msg_disconnect_confirm', 'Are you sure you want to disconnect from this device?');

  return (
    <div class="transfer-screen send-view" onDragOver={onDragOver} onDragLeave={onDragLeave} onDrop={onDrop}>
      {dragActive && !busy ? (
        <div class="drag-overlay">
          <div class="drag-overlay-circle">
            <CloudUpload size={36} />
          </div>
          <p>{t('msg_drag_drop_files_short', 'Drop files to transfer')}</p>
        </div>
      ) : null}

      <header class="transfer-header">
        {!busy ? (
          <button type="button" class="back-button" title={t('btn_disconnect', 'Disconnect')} onClick={() => setAskDisconnect(true)}>
            <ArrowLeft size={20} />
          </button>
        ) : null}
        <div class="transfer-titles">
          <div class="transfer-title-line">
            <h2>{t('send_files', 'Send Files')}</h2>
            {selectedDevice ? <DevicePill name={selectedDevice.name} tone="accent" /> : null}
          </div>
          <p>{t('msg_send_files', 'Securely transfer files over your local network.')}</p>
        </div>
      </header>
      <hr class="transfer-rule" />

      <div class="transfer-body">
        {lobbyFiles.length > 0 ? (
          <div class="lobby-banner">
            <Clock size={16} />
            <span>
              {t('lobby_queue_hint', 'Lobby:')} <strong>{`${lobbyFiles.length} ${t('msg_files_pending', 'file(s) queued')}`}</strong>
              {` — ${t('lobby_queue_desc', 'will load once current transfer finishes.')}`}
            </span>
          </div>
        ) : null}

        {selectedFiles.length > 0 ? (
          <>
            <div class="files-toolbar">
              <span class="files-count">{`${t('home_selected_files', 'Selected Files')} (${selectedFiles.length})`}</span>
              {!busy ? (
                <div class="files-actions">
                  <button type="button" class="btn-secondary add-more" onClick={() => props.handleSelectFiles()}>
                    <Plus size={16} />
                    {t('home_add_more', 'Add More')}
                  </button>
                  <button type="button" class="btn-danger clear-all" title={t('btn_clear_all', 'Clear All')} onClick={props.handleClearAllFiles}>
                    <Trash2 size={16} />
                    {t('btn_clear_all', 'Clear All')}
                  </button>
                </div>
              ) : null}
            </div>
            <div class="file-list">
              {selectedFiles.map((file, index) => (
                <FileCard
                  key={`${file.path}|${index}`}
                  file={file}
                  progress={fileProgress[file.name]}
                  onRemove={busy ? undefined : () => props.handleRemoveFile(index)}
                />
              ))}
            </div>
          </>
        ) : (
          <div class="drop-zone send-drop-zone">
            <CloudUpload size={64} class="drop-zone-icon" />
            <h3>{t('title_select_files', 'Select Files to Transfer')}</h3>
            <p>{t('msg_drag_drop_files', 'Drag & drop files here, or click the button below to browse.')}</p>
            <button type="button" class="btn-primary select-files" disabled={busy} onClick={() => props.handleSelectFiles()}>
              <Plus size={18} />
              {t('btn_select_files', 'Select Files')}
            </button>
          </div>
        )}
      </div>

      <hr class="transfer-rule" />
      <footer class="transfer-footer">
        {isTransferring ? (
          <CancelTransferButton onCancelTransfer={props.handleCancelTransfer} />
        ) : (
          <button type="button" class="btn-primary transfer-files" disabled={!canTransfer} onClick={() => props.handleTransferFiles()}>
            {requesting ? <Loader2 size={18} class="spin" /> : <Send size={18} />}
            {requesting ? t('status_requesting', 'Waiting for Approval...') : t('btn_transfer_files', 'Transfer Files')}
          </button>
        )}
      </footer>

      <ConfirmDialog
        isOpen={askDisconnect}
        title={t('title_disconnect_confirm', 'Disconnect Device')}
        message={disconnectMessage}
        cancelLabel={t('btn_cancel', 'Cancel')}
        confirmLabel={t('btn_disconnect', 'Disconnect')}
        onCancel={() => setAskDisconnect(false)}
        onConfirm={() => {
          setAskDisconnect(false);
          disconnect();
        }}
      />
    </div>
  );
}
