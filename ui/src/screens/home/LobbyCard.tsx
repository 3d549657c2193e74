import { File, Inbox, Trash2, X } from 'lucide-preact';
import type { ConnectionState, DeviceEntry, FileEntry } from '../../app/types';
import { useTranslation } from '../../i18n';

export interface LobbyCardProps {
  lobbyFiles: readonly FileEntry[];
  selectedDevice: DeviceEntry | null;
  connectionState: ConnectionState;
  onRemove: (index: number) => void;
  onClear: () => void;
}

/** Files handed to the program that wait for a device. */
export function LobbyCard({ lobbyFiles, selectedDevice, connectionState, onRemove, onClear }: LobbyCardProps) {
  const { t } = useTranslation();
  const status = !selectedDevice
    ? t('lobby_waiting_device', 'Waiting for device connection...')
    : connectionState === 'connecting'
      ? t('lobby_connecting', 'Connecting to device...')
      : t('lobby_ready_connect', 'Tap Connect below to transfer');
  const hint = selectedDevice
    ? t('lobby_connect_hint', 'Device selected. Connect to automatically begin transfer.')
    : t('lobby_select_hint', 'Select and connect to any nearby device below to transfer these files.');
  return (
    <section class="lobby-card">
      <div class="lobby-head">
        <div class="lobby-icon">
          <Inbox size={20} />
        </div>
        <div class="lobby-titles">
          <h3 class="lobby-title">{`${t('lobby_title', 'Files in Lobby')} (${lobbyFiles.length})`}</h3>
          <div class="lobby-status">{status}</div>
        </div>
        <button type="button" class="lobby-clear" title={t('btn_clear_all', 'Clear All')} onClick={onClear}>
          <Trash2 size={16} />
          {t('btn_clear_all', 'Clear All')}
        </button>
      </div>
      <div class="lobby-chips">
        {lobbyFiles.map((file, index) => (
          <div key={`${file.path}|${index}`} class="lobby-chip" title={file.path}>
            <File size={14} />
            <span class="lobby-chip-name">{file.name}</span>
            <button type="button" class="lobby-chip-remove" aria-label="Remove" onClick={() => onRemove(index)}>
              <X size={12} />
            </button>
          </div>
        ))}
      </div>
      <p class="lobby-hint">{hint}</p>
    </section>
  );
}
