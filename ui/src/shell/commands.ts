// Typed helpers for the program's own commands. Argument keys are camelCase, as
// the command surface reads them; results are the program's JSON values.

import { invoke, listen, subscribe, type UnlistenFn } from './bridge';
import type { DeviceInfo, FileRecord, LifetimeStats, ProgramEventName, ProgramEvents, TransferProgress, TransferSession, UpdateInfo } from './types';

// ---- discovery
export const getNearbyDevices = () => invoke<DeviceInfo[]>('get_nearby_devices');
export const scanDevices = () => invoke<null>('scan_devices');
export const removeDiscoveredDevice = (target: string) => invoke<null>('remove_discovered_device', { target });
export const clearDiscoveredDevices = () => invoke<null>('clear_discovered_devices');

// ---- this device
export const getDeviceName = () => invoke<string>('get_device_name');
export const getLocalIp = () => invoke<string>('get_local_ip');
export const getDownloadPath = () => invoke<string>('get_download_path');
export const getInitialSharedFiles = () => invoke<string[]>('get_initial_shared_files');
export const checkFileExists = (path: string) => invoke<boolean>('check_file_exists', { path });
export const getFileSize = (path: string) => invoke<number>('get_file_size', { path });
/** The files under a folder, each with its size; fails with "Not a folder" for anything else. */
export const listFolderFiles = (path: string) => invoke<{ path: string; size: number }[]>('list_folder_files', { path });
export const exitApp = () => invoke<null>('exit_app');
export const getOsInfo = () => invoke<string>('get_os_info');

// ---- connections and transfers
/** Answers "accepted", or the peer's refusal ("busy", "rejected"); fails with "offline", "timeout", ... */
export const requestConnection = (args: { ip: string; port: number; name: string; os: string; mac: string }) =>
  invoke<string>('request_connection', args);
export const acceptConnection = (requestId: string) => invoke<null>('accept_connection', { requestId });
export const rejectConnection = (requestId: string) => invoke<null>('reject_connection', { requestId });
export const busyConnection = (requestId: string) => invoke<null>('busy_connection', { requestId });
export const disconnectDevice = (ip: string) => invoke<null>('disconnect_device', { ip });
export const requestTransfer = (deviceId: string, filePaths: string[]) => invoke<string>('request_transfer', { deviceId, filePaths });
export const sendFiles = (args: { ip: string; port: number; name: string; filePaths: string[]; transferId: string }) =>
  invoke<null>('send_files', args);
export const acceptTransfer = (ip: string) => invoke<null>('accept_transfer', { ip });
export const rejectTransfer = (ip: string) => invoke<null>('reject_transfer', { ip });
export const cancelTransfer = (ip: string) => invoke<null>('cancel_transfer', { ip });
export const getCurrentTransferProgress = () => invoke<TransferProgress | null>('get_current_transfer_progress');

// ---- history
export const getHistorySessions = () => invoke<TransferSession[]>('get_history_sessions');
export const getSessionFiles = (sessionId: string) => invoke<FileRecord[]>('get_session_files', { sessionId });
export const deleteHistorySession = (sessionId: string) => invoke<null>('delete_history_session', { sessionId });
export const clearHistorySessions = () => invoke<null>('clear_history_sessions');
export const getLifetimeStats = () => invoke<LifetimeStats>('get_lifetime_stats');

// ---- windows
export const showFloatingWindow = () => invoke<null>('show_floating_window');
export const closeFloatingWindow = () => invoke<null>('close_floating_window');
export const restoreMainFromFloating = () => invoke<null>('restore_main_from_floating');
export const moveWindowBy = (dx: number, dy: number) => invoke<null>('move_window_by', { dx, dy });
export const revealFile = (path: string) => invoke<null>('reveal_file', { path });
export const openUpdateWindow = (update: UpdateInfo | null) => invoke<null>('openUpdateWindow', { update });
export const closeUpdateWindow = () => invoke<null>('closeUpdateWindow');
export const appStartDragging = () => invoke<null>('app_start_dragging');
export const appMinimize = () => invoke<null>('app_minimize');
export const appToggleMaximize = () => invoke<null>('app_toggle_maximize');
export const appIsMaximized = () => invoke<boolean>('app_is_maximized');
export const appClose = () => invoke<null>('app_close');

// ---- shell integration
export const registerShellIntegration = () => invoke<unknown>('register_shell_integration');
export const unregisterShellIntegration = () => invoke<unknown>('unregister_shell_integration');
export const isShellIntegrationRegistered = () => invoke<boolean>('is_shell_integration_registered');

// ---- updates
export const appVersion = () => invoke<string>('appVersion');
export const checkOnline = () => invoke<boolean>('checkOnline');
export const getPlatform = () => invoke<string>('getPlatform');
export const checkUpdate = () => invoke<UpdateInfo | null>('checkUpdate');
export const silentUpdate = () => invoke<unknown>('silentUpdate');
export const downloadUpdate = (url: string) => invoke<string>('downloadUpdate', { url });
export const downloadUpdateProgress = (url: string) => invoke<string>('downloadUpdateProgress', { url });
export const installUpdate = (installerPath: string, fileType: string) => invoke<null>('installUpdate', { installerPath, fileType });
export const getPendingUpdate = () => invoke<UpdateInfo | null>('getPendingUpdate');
export const setPendingUpdate = (update: UpdateInfo | null) => invoke<null>('setPendingUpdate', { update });

// ---- events
/** Subscribes to one of the program's events, typed by its name. */
export function onProgramEvent<K extends ProgramEventName>(
  name: K,
  handler: (payload: ProgramEvents[K]) => void,
): Promise<UnlistenFn> {
  return listen<ProgramEvents[K]>(name, (p) => handler(p));
}

/** The same for components: returns the unsubscribe function at once. */
export function subscribeProgramEvent<K extends ProgramEventName>(name: K, handler: (payload: ProgramEvents[K]) => void): UnlistenFn {
  return subscribe<ProgramEvents[K]>(name, (p) => handler(p));
}
