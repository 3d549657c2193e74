// The main window's application: the state of the peers, files and transfers
// (useMainApp) and the choice of what the window shows.

import { SplashScreen } from '../components/SplashScreen';
import { Sidebar } from '../frame/Sidebar';
import { TitleBar } from '../frame/TitleBar';
import { AboutView } from '../screens/about/AboutView';
import { GuideView } from '../screens/guide/GuideView';
import { HistoryView } from '../screens/history/HistoryView';
import { HomeView } from '../screens/home/HomeView';
import { ProfileView } from '../screens/profile/ProfileView';
import { ReceiveView } from '../screens/receive/ReceiveView';
import { SendView } from '../screens/send/SendView';
import { SettingsView } from '../screens/settings';
import type { DeviceInfo } from '../shell';
import { quitApplication, UpdateModal } from '../update';
import { isActive, isRunning, sendMoment } from './mainState';
import { useMainApp } from './useMainApp';
import './main-app.css';

export type { Tab } from './types';

export function MainApp() {
  const { s, handlers: h, updateOffer } = useMainApp();
  const connectionState = s.connectionState.get();
  const selectedDevice = s.selectedDevice.get();
  const transferRole = s.transferRole.get();
  const currentTab = s.currentTab.get();
  const running = isRunning(s);
  const requesting = s.isRequestingTransfer.get();
  const selectedFiles = s.selectedFiles.get();
  const lobbyFiles = s.lobbyFiles.get();
  const fileProgress = s.fileProgress.get();
  const devices = s.devices.get();

  // A connection or a transfer role takes the window; otherwise the tab shows.
  let screen: string = currentTab;
  if (connectionState === 'connected' && selectedDevice) screen = transferRole === 'receiver' ? 'receive' : 'send';
  else if (transferRole === 'sender') screen = 'send';
  else if (transferRole === 'receiver') screen = 'receive';

  let content = null;
  if (screen === 'send')
    content = (
      <SendView
        selectedDevice={selectedDevice}
        selectedFiles={selectedFiles}
        lobbyFiles={lobbyFiles}
        fileProgress={fileProgress}
        isTransferring={running && !requesting}
        isRequestingTransfer={requesting}
        handleSelectFiles={h.handleSelectFiles}
        handleRemoveFile={h.handleRemoveFile}
        handleClearAllFiles={h.handleClearAllFiles}
        handleTransferFiles={h.handleTransferFiles}
        handleCancelTransfer={h.handleCancelTransfer}
        handleDisconnectDevice={h.handleDisconnectDevice}
        onDisconnectDevice={h.handleDisconnectDevice}
        handleFilesAdded={h.handleFilesAdded}
        onFilesAdded={h.handleFilesAdded}
        moment={sendMoment(s)}
      />
    );
  else if (screen === 'receive')
    content = (
      <ReceiveView selectedDevice={selectedDevice} selectedFiles={selectedFiles} fileProgress={fileProgress} handleCancelTransfer={h.handleCancelTransfer} />
    );
  else if (screen === 'home')
    content = (
      <HomeView
        devices={devices}
        selectedDevice={selectedDevice}
        setSelectedDevice={h.setSelectedDevice}
        connectionState={connectionState}
        handleConnectDevice={h.handleConnectDevice}
        handleScanDevices={h.handleScanDevices}
        lobbyFiles={lobbyFiles}
        handleRemoveLobbyFile={h.handleRemoveLobbyFile}
        handleClearLobby={h.handleClearLobby}
      />
    );
  else if (screen === 'history')
    content = (
      <HistoryView
        devices={devices as DeviceInfo[]}
        localDeviceName={s.localDeviceName.get()}
        onResendConnect={(records, device) => h.onResendConnect(records, device)}
      />
    );
  else if (screen === 'settings') content = <SettingsView onTriggerUpdate={updateOffer.offerUpdate} />;
  else if (screen === 'profile') content = <ProfileView />;
  else if (screen === 'guide') content = <GuideView />;
  else if (screen === 'about') content = <AboutView />;

  const showSidebar = connectionState !== 'connected' && transferRole === 'none' && !running;
  return (
    <div class="main-app">
      {showSidebar ? <Sidebar currentTab={currentTab} setTab={s.currentTab.set} /> : null}
      <div class="main-column">
        <TitleBar
          currentTab={running ? (transferRole === 'receiver' ? 'receiver' : 'sender') : currentTab}
          isTransferring={isActive(s)}
          canShowFloatingWindow={s.floatingWindowPref.get() === 'true'}
        />
        <main class="app-content" data-screen={screen}>
          {content}
        </main>
      </div>
      {updateOffer.pendingUpdate ? (
        <UpdateModal
          update={updateOffer.pendingUpdate}
          isOpen={updateOffer.isUpdateOfferOpen}
          onClose={updateOffer.closeUpdateOffer}
          onUpdate={updateOffer.updateNow}
          onExitApp={quitApplication}
        />
      ) : null}
      {s.showSplash.get() ? <SplashScreen onFinish={() => s.showSplash.set(false)} /> : null}
    </div>
  );
}
