// The device picker of a resend: which nearby device gets the files again.

import { LoaderCircle, X } from 'lucide-preact';
import { maskIp } from '../../format';
import { useTranslation } from '../../i18n';
import type { DeviceInfo, FileRecord } from '../../shell';

/** The key that marks the device being connected. */
export const deviceKey = (device: DeviceInfo) => device.id || device.ip;

export interface ResendPickerProps {
  records: readonly FileRecord[];
  devices: readonly DeviceInfo[];
  loading: boolean;
  /** The key of the device being connected, or null. */
  connecting: string | null;
  onConnect: (device: DeviceInfo) => void;
  onClose: () => void;
}

export function ResendPicker({ records, devices, loading, connecting, onConnect, onClose }: ResendPickerProps) {
  const { t } = useTranslation();
  let list;
  if (loading && devices.length === 0) {
    list = (
      <div class="resend-scanning">
        <LoaderCircle size={20} class="spin" />
        <span>{t('status_scanning', 'Scanning for nearby devices...')}</span>
      </div>
    );
  } else if (devices.length === 0) {
    list = <div class="resend-empty">{t('msg_no_devices', 'No devices found on network.')}</div>;
  } else {
    list = devices.map((device) => {
      const key = deviceKey(device);
      const mine = connecting !== null && connecting === key;
      const dimmed = connecting !== null && !mine;
      return (
        <div
          key={key}
          class={mine ? 'resend-device connecting' : 'resend-device'}
          data-key={key}
          style={dimmed ? { opacity: 0.6 } : undefined}
          onClick={() => onConnect(device)}
        >
          <div class="resend-device-text">
            <div class="resend-device-name">{device.name}</div>
            <div class="resend-device-sub">
              {device.os ? `${device.os} • ` : ''}
              {maskIp(device.ip)}
            </div>
          </div>
          {mine ? (
            <span class="resend-connecting">
              <LoaderCircle size={16} class="spin" /> {t('status_connecting', 'Connecting...')}
            </span>
          ) : (
            <button
              type="button"
              class="btn-primary resend-connect"
              disabled={connecting !== null}
              onClick={(event) => {
                event.stopPropagation();
                onConnect(device);
              }}
            >
              {t('btn_connect', 'Connect')}
            </button>
          )}
        </div>
      );
    });
  }

  return (
    <div class="modal-overlay resend-picker" role="dialog" aria-modal="true">
      <div class="card resend-card">
        <div class="resend-title-row">
          <h3 class="resend-title">{t('msg_select_resend_device', 'Select Device to Resend')}</h3>
          <button
            type="button"
            class="resend-close"
            disabled={connecting !== null}
            onClick={() => {
              if (connecting === null) onClose();
            }}
          >
            <X size={24} />
          </button>
        </div>
        <p class="resend-text">
          {t('msg_choose_resend_target', 'Choose a target device on your network to resend')}{' '}
          <b class="resend-what">{records.length === 1 ? records[0].filename : records.length}</b>{' '}
          {t('file_plural', 'files')}.
        </p>
        <div class="resend-devices">{list}</div>
      </div>
    </div>
  );
}
