// The history tab: the recorded transfers with search, date range, sort and
// paging; a transfer opens to its files, which can be revealed in the file
// manager or sent again to a nearby device; one transfer or the whole history
// can be deleted.

import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { AlertDialog } from '../../components/AlertDialog';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { DividerButton } from '../../components/DividerButton';
import { useTranslation } from '../../i18n';
import { useNotifications } from '../../notifications';
import {
  checkFileExists,
  clearHistorySessions,
  deleteHistorySession,
  errorText,
  getDeviceName,
  getHistorySessions,
  getNearbyDevices,
  getSessionFiles,
  requestConnection,
  revealFile,
  type DeviceInfo,
  type FileRecord,
  type TransferSession,
} from '../../shell';
import { readSetting, removeSetting, STORAGE_KEYS } from '../../storage';
import { fileResendKey } from './FileRow';
import { HistoryToolbar } from './HistoryToolbar';
import { deviceKey, ResendPicker } from './ResendPicker';
import { resendTargets } from './resendTargets';
import { sessionResendKey, TransferCard } from './TransferCard';
import { isExpandable, PAGE_SIZE, visibleTransfers, type ListOptions } from './transferList';
import './HistoryView.css';

export interface HistoryViewProps {
  /** The main window's nearby devices. */
  devices?: readonly DeviceInfo[];
  /** This device's name. */
  localDeviceName?: string;
  /**
   * Connects to the device with these files selected for sending; resolves
   * true when the peer accepted. Without it the screen only asks for the
   * connection itself.
   */
  onResendConnect?: (records: FileRecord[], device: DeviceInfo) => Promise<boolean>;
}

const INITIAL_OPTIONS: ListOptions = { query: '', scope: 'all', sortKey: 'date', sortOrder: 'desc', dateFrom: '', dateTo: '' };

const asList = <T,>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);

export function HistoryView({ devices, localDeviceName, onResendConnect }: HistoryViewProps) {
  const { t, language } = useTranslation();
  const notify = useNotifications();

  const [transfers, setTransfers] = useState<TransferSession[]>([]);
  const [expandedId, setExpandedId] = useState<string | null>(null);
  const [files, setFiles] = useState<FileRecord[]>([]);
  const [loadingFiles, setLoadingFiles] = useState(false);
  const [pageCount, setPageCount] = useState(1);
  const [deviceList, setDeviceList] = useState<DeviceInfo[]>([]);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [resendRecords, setResendRecords] = useState<FileRecord[]>([]);
  const [connecting, setConnecting] = useState<string | null>(null);
  const [busyKey, setBusyKey] = useState<string | null>(null);
  const [loadingDevices, setLoadingDevices] = useState(false);
  const [clearOpen, setClearOpen] = useState(false);
  const [deleteTarget, setDeleteTarget] = useState<string | null>(null);
  const [refreshing, setRefreshing] = useState(false);
  const [clearing, setClearing] = useState(false);
  const [options, setOptions] = useState<ListOptions>(INITIAL_OPTIONS);
  const [alert, setAlert] = useState({ open: false, title: '', message: '' });

  // Values the flows read after their awaits: the latest, not those of the
  // render that started them.
  const expanded = useRef<string | null>(null);
  const localName = useRef(localDeviceName || '');
  const connectingKey = useRef<string | null>(null);
  const alive = useRef(true);

  const expand = (id: string | null) => {
    expanded.current = id;
    setExpandedId(id);
  };

  /** Fetches the files of a transfer for the open card; an answer for a card closed meanwhile is dropped. */
  const loadFiles = async (id: string) => {
    setLoadingFiles(true);
    try {
      const list = asList<FileRecord>(await getSessionFiles(id));
      if (expanded.current === id) setFiles(list);
    } finally {
      if (expanded.current === id) setLoadingFiles(false);
    }
  };

  const load = async () => {
    setRefreshing(true);
    try {
      const list = asList<TransferSession>(await getHistorySessions());
      if (!alive.current) return;
      setTransfers(list);
      if (readSetting(STORAGE_KEYS.highlightNewHistory) === 'true' && list.length > 0) {
        removeSetting(STORAGE_KEYS.highlightNewHistory);
        if (isExpandable(list[0])) {
          expand(list[0].id);
          await loadFiles(list[0].id);
        }
      }
    } catch (err) {
      console.error('Failed to fetch history:', errorText(err));
      setTransfers([]);
      setLoadingFiles(false);
    } finally {
      setRefreshing(false);
    }
  };

  useEffect(() => {
    alive.current = true;
    load();
    getNearbyDevices().then(
      (list) => alive.current && setDeviceList(asList<DeviceInfo>(list)),
      () => {
        /* names stay as the history has them */
      },
    );
    return () => {
      alive.current = false;
    };
  }, []);

  const visible = useMemo(
    () => visibleTransfers(transfers, options, deviceList, t('device_nearby', 'Nearby Device')),
    [transfers, options, deviceList, language],
  );
  const shown = visible.slice(0, pageCount * PAGE_SIZE);

  const error = (title: string, message: string) => notify({ type: 'error', title, message });

  const toggle = async (transfer: TransferSession) => {
    if (expanded.current === transfer.id) {
      expand(null);
      return;
    }
    expand(transfer.id);
    setFiles([]);
    try {
      await loadFiles(transfer.id);
    } catch {
      error('Error', t('err_load_session', 'Failed to load session details.'));
    }
  };

  const confirmDelete = async () => {
    const target = deleteTarget;
    setDeleteTarget(null);
    if (target === null) return;
    try {
      await deleteHistorySession(target);
      await load();
      if (expanded.current === target) expand(null);
      notify({ type: 'success', title: 'Deleted', message: t('msg_history_deleted', 'History log deleted successfully.') });
    } catch {
      error('Error', t('err_delete_history', 'Could not delete the history record.'));
    }
  };

  const confirmClear = async () => {
    if (clearing) return;
    setClearing(true);
    try {
      await clearHistorySessions();
      await load();
      expand(null);
      notify({ type: 'success', title: 'Cleared', message: t('msg_history_cleared', 'Transfer history cleared permanently.') });
    } catch {
      error('Error', t('err_clear_history', 'Could not clear the history.'));
    } finally {
      setClearing(false);
      setClearOpen(false);
    }
  };

  const showAlert = (title: string, message: string) => setAlert({ open: true, title, message });

  const notFound = (path: string) => {
    showAlert(t('alert_not_found', 'File Not Found'), `${t('alert_file_moved', 'The file has been moved or deleted.')}\n\n${path}`);
    error(t('alert_not_found', 'File Not Found'), t('alert_file_moved', 'The file has been moved or deleted.'));
  };

  const reveal = async (path: string | null) => {
    if (!path) {
      const title = t('alert_unavailable', 'Unavailable');
      const message = t('alert_file_loc_unavail', 'File location is not available.');
      showAlert(title, message);
      error(title, message);
      return;
    }
    try {
      if (!(await checkFileExists(path))) {
        notFound(path);
        return;
      }
      await revealFile(path);
    } catch (err) {
      const text = errorText(err);
      if (text.includes('FILE_NOT_FOUND')) {
        notFound(path);
        return;
      }
      const message = `${t('err_reveal_file', 'Could not reveal file:')} ${text}`;
      showAlert(t('err_reveal_file', 'Could not reveal file'), message);
      error('Error', message);
    }
  };

  /** Opens the picker for the records that still know their file, then finds the devices to offer. */
  const prepareResend = async (records: FileRecord[], key: string) => {
    setBusyKey(key);
    const kept = records.filter((r) => r && r.path);
    if (kept.length === 0) {
      setBusyKey(null);
      error(t('title_error', 'Error'), t('err_resend_path', 'Original file path is missing, cannot resend.'));
      return;
    }
    setResendRecords(kept);
    connectingKey.current = null;
    setConnecting(null);
    setPickerOpen(true);
    setLoadingDevices(true);
    try {
      let name = localName.current || localDeviceName || '';
      if (!name) {
        name = (await getDeviceName()) ?? '';
        localName.current = name;
      }
      const source = devices && devices.length > 0 ? devices : asList<DeviceInfo>(await getNearbyDevices());
      setDeviceList(resendTargets(source, name));
    } catch {
      error('Error', t('err_fetch_devices', 'Failed to fetch devices.'));
    } finally {
      setLoadingDevices(false);
      setBusyKey(null);
    }
  };

  const resendTransfer = async (transfer: TransferSession) => {
    const key = sessionResendKey(transfer);
    setBusyKey(key);
    try {
      const open = expanded.current === transfer.id && !loadingFiles;
      const records = open ? files : asList<FileRecord>(await getSessionFiles(transfer.id));
      if (records.length > 0) await prepareResend(records, key);
      else setBusyKey(null);
    } catch {
      setBusyKey(null);
    }
  };

  const connect = async (device: DeviceInfo) => {
    if (connectingKey.current !== null) return;
    connectingKey.current = deviceKey(device);
    setConnecting(connectingKey.current);
    try {
      if (onResendConnect) {
        await onResendConnect(resendRecords, device);
      } else {
        const answer = await requestConnection({
          ip: device.ip,
          port: device.port,
          name: localName.current,
          os: 'Windows',
          mac: 'Desktop MAC',
        });
        if (answer !== 'accepted') {
          error(t('title_rejected', 'Rejected'), t('msg_connection_rejected', 'Connection was rejected by the device.'));
        }
      }
    } catch (err) {
      error(t('title_error', 'Error'), `${t('alert_connection_error', 'Connection Error')}: ${errorText(err)}`);
    } finally {
      setPickerOpen(false);
      connectingKey.current = null;
      setConnecting(null);
    }
  };

  return (
    <div class="history-screen">
      <HistoryToolbar
        options={options}
        change={(patch) => setOptions((o) => ({ ...o, ...patch }))}
        refreshing={refreshing}
        clearing={clearing}
        onRefresh={load}
        onClear={() => setClearOpen(true)}
      />
      <div class="history-list">
        {visible.length === 0 ? (
          <div class="history-empty">
            {transfers.length === 0
              ? t('msg_no_history', 'No transfer history found yet.')
              : t('msg_no_search_results', 'No matching history records found.')}
          </div>
        ) : (
          <>
            {shown.map((transfer) => (
              <TransferCard
                key={transfer.id}
                transfer={transfer}
                devices={deviceList}
                expanded={expandedId === transfer.id}
                files={files}
                loadingFiles={loadingFiles}
                busyKey={busyKey}
                onToggle={toggle}
                onResend={resendTransfer}
                onDelete={(x) => setDeleteTarget(x.id)}
                onReveal={reveal}
                onResendFile={(record) => prepareResend([record], fileResendKey(record))}
              />
            ))}
            {visible.length > shown.length ? (
              <DividerButton title={t('btn_load_more', 'Load More')} margin="10px 0" onClickCallback={() => setPageCount((n) => n + 1)} />
            ) : null}
          </>
        )}
      </div>

      {pickerOpen ? (
        <ResendPicker
          records={resendRecords}
          devices={deviceList}
          loading={loadingDevices}
          connecting={connecting}
          onConnect={connect}
          onClose={() => setPickerOpen(false)}
        />
      ) : null}
      <ConfirmDialog
        isOpen={deleteTarget !== null}
        title={t('title_delete_history_item', 'Delete History Item')}
        message={t('msg_delete_history_item_confirm', 'Are you sure you want to delete this history item?')}
        onConfirm={confirmDelete}
        onCancel={() => setDeleteTarget(null)}
      />
      <ConfirmDialog
        isOpen={clearOpen}
        title={t('title_clear_history', 'Clear Transfer History')}
        message={t(
          'msg_clear_history_confirm',
          'Are you sure you want to permanently delete all transfer history records? This action cannot be undone.',
        )}
        onConfirm={confirmClear}
        onCancel={() => setClearOpen(false)}
      />
      <AlertDialog isOpen={alert.open} title={alert.title} message={alert.message} onClose={() => setAlert((a) => ({ ...a, open: false }))} />
    </div>
  );
}
