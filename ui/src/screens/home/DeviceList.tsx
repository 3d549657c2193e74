import { Loader2, Monitor, Smartphone } from 'lucide-preact';
import { useMemo } from 'preact/hooks';
import type { ConnectionState, DeviceEntry } from '../../app/types';
import { maskIp, maskMac } from '../../format';
import { useTranslation } from '../../i18n';
import { deviceRows, isKnownMac, isKnownOs, looksLikePhone } from './deviceRows';

export interface DeviceListProps {
  devices: readonly DeviceEntry[] | null | undefined;
  onSelect: (device: DeviceEntry) => unknown;
  onConnect: (device: DeviceEntry) => unknown;
  selectedId?: string;
  selectedIp?: string;
  connectionState: ConnectionState;
}

type RowState = 'idle' | 'selected' | 'waiting' | 'locked';

/** The nearby devices, one row each, with a Connect button per row. */
export function DeviceList({ devices, onSelect, onConnect, selectedId, selectedIp, connectionState }: DeviceListProps) {
  const { t } = useTranslation();
  const rows = useMemo(() => deviceRows(devices), [devices]);

  if (rows.length === 0) {
    return (
      <div class="device-empty">
        <div class="device-empty-icon">
          <Smartphone size={24} />
        </div>
        <p>
          {t('msg_no_devices_help', 'No devices found nearby. Make sure the Quillet app is open on your phone and connected to the same Wi-Fi.')}
        </p>
      </div>
    );
  }

  const busy = connectionState === 'connecting';
  return (
    <div class="device-list">
      {rows.map((device, index) => {
        const selected = (device.id !== undefined && device.id === selectedId) || (!!selectedIp && selectedIp === device.ip);
        const state: RowState = busy ? (selected ? 'waiting' : 'locked') : selected ? 'selected' : 'idle';
        const Icon = looksLikePhone(device.name) ? Smartphone : Monitor;
        const mac = isKnownMac(device.mac) ? maskMac(device.mac) : '';
        const connect = (e: Event) => {
          e.stopPropagation();
          if (state === 'idle') onSelect(device);
          onConnect(device);
        };
        return (
          <div
            key={`${device.id ?? ''}|${device.ip ?? ''}|${index}`}
            class="device-row"
            data-state={state}
            onClick={state === 'idle' ? () => onSelect(device) : undefined}
          >
            <div class="device-icon">
              <Icon size={24} />
            </div>
            <div class="device-info">
              <div class="device-name" title={device.name}>
                {device.name}
              </div>
              <div class="device-meta">
                <span class="device-ip">{maskIp(device.ip)}</span>
                {mac ? <span class="device-badge badge-mac">{mac}</span> : null}
                {isKnownOs(device.os) ? (
                  <span class="device-badge badge-os" title={device.os}>
                    {device.os}
                  </span>
                ) : null}
              </div>
            </div>
            {state === 'waiting' ? (
              <button type="button" class="btn-primary device-connect" disabled>
                <Loader2 size={16} class="spin" />
                {t('btn_connecting', 'Waiting for Approval...')}
              </button>
            ) : (
              <button
                type="button"
                class={`${state === 'selected' ? 'btn-primary' : 'btn-secondary'} device-connect`}
                disabled={state === 'locked'}
                onClick={connect}
              >
                {t('btn_connect', 'Connect')}
              </button>
            )}
          </div>
        );
      })}
    </div>
  );
}
