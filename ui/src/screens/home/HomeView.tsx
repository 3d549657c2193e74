import { RefreshCw } from 'lucide-preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import type { ConnectionState, DeviceEntry, FileEntry } from '../../app/types';
import { useTranslation } from '../../i18n';
import { DeviceList } from './DeviceList';
import { LobbyCard } from './LobbyCard';
import './home.css';

export interface HomeViewProps {
  devices: readonly DeviceEntry[];
  selectedDevice: DeviceEntry | null;
  setSelectedDevice: (device: DeviceEntry) => unknown;
  connectionState: ConnectionState;
  handleConnectDevice: (device: DeviceEntry) => unknown;
  handleScanDevices: () => Promise<unknown>;
  lobbyFiles: readonly FileEntry[];
  handleRemoveLobbyFile: (index: number) => void;
  handleClearLobby: () => void;
}

/** The spinner keeps turning this long after a scan, so a quick scan is still seen. */
export const SCAN_SPIN_TAIL_MS = 1500;

export function HomeView(props: HomeViewProps) {
  const { devices, selectedDevice, setSelectedDevice, connectionState, handleConnectDevice, handleScanDevices, lobbyFiles } = props;
  const { t } = useTranslation();
  const [scanning, setScanning] = useState(false);
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );

  const scan = async () => {
    setScanning(true);
    try {
      await handleScanDevices();
    } catch (err) {
      console.error('Scan error:', err);
    }
    setTimeout(() => {
      if (mounted.current) setScanning(false);
    }, SCAN_SPIN_TAIL_MS);
  };

  const scanLabel = scanning ? t('home_scanning', 'Scanning...') : t('home_scan_devices', 'Scan Devices');
  return (
    <div class="home-view">
      <div class="home-column">
        <header class="home-heading">
          <h2>{t('send_files', 'Send Files')}</h2>
          <p>{t('msg_select_device', 'Securely transfer files over your local network.')}</p>
        </header>

        {lobbyFiles.length > 0 ? (
          <LobbyCard
            lobbyFiles={lobbyFiles}
            selectedDevice={selectedDevice}
            connectionState={connectionState}
            onRemove={props.handleRemoveLobbyFile}
            onClear={props.handleClearLobby}
          />
        ) : null}

        <section class="home-network">
          <div class="home-network-head">
            <div>
              <h2>{t('home_network_title', 'Network')}</h2>
              <p>{t('home_nearby_devices', 'Nearby Devices')}</p>
            </div>
            <button type="button" class="btn-primary scan-button" title={scanLabel} data-scanning={scanning ? 'true' : 'false'} onClick={scan}>
              <RefreshCw size={18} class={scanning ? 'spin' : undefined} />
              {scanLabel}
            </button>
          </div>
          <hr class="home-rule" />
          <DeviceList
            devices={devices}
            onSelect={setSelectedDevice}
            onConnect={handleConnectDevice}
            selectedId={selectedDevice ? selectedDevice.id : undefined}
            selectedIp={selectedDevice ? selectedDevice.ip : undefined}
            connectionState={connectionState}
          />
        </section>
      </div>
    </div>
  );
}
