// The main window's application: the state of the peers, files and transfers
// (useMainApp) and the choice of what the window shows.

import { SplashScreen } from '../components/SplashScreen';
import { HomeView } from '../screens/home/HomeView';
import { ReceiveView } from '../screens/receive/ReceiveView';
import { SendView } from '../screens/send/SendView';
import { frameProps } from './frameProps';
import { isRunning } from './mainState';
import { NavigationStandIn, TabStandIn } from './placeholders';
import { useMainApp } from './useMainApp';
import './main-app.css';

export type { Tab } from './types';

export function MainApp() {
  const { s, handlers: h } = useMainApp();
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

  const frame = frameProps(s, h);

  const sendView = (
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
    />
  );
  const receiveView = (
    <ReceiveView
      selectedDevice={selectedDevice}
      selectedFiles={selectedFiles}
      fileProgress={fileProgress}
      handleCancelTransfer={h.handleCancelTransfer}
    />
  );

  let content;
  let screen: string = currentTab;
  if (connectionState === 'connected' && selectedDevice) screen = transferRole === 'receiver' ? 'receive' : 'send';
  else if (transferRole === 'sender') screen = 'send';
  else if (transferRole === 'receiver') screen = 'receive';
  if (screen === 'send') content = sendView;
  else if (screen === 'receive') content = receiveView;
  else if (currentTab === 'home')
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
  else content = <TabStandIn tab={currentTab} />;

  const showSidebar = connectionState !== 'connected' && transferRole === 'none' && !running;
  return (
    <div class="main-app">
      {showSidebar ? <NavigationStandIn {...frame.sidebar} /> : null}
      <div class="main-column">
        <main class="app-content" data-screen={screen}>
          {content}
        </main>
      </div>
      {s.showSplash.get() ? <SplashScreen onFinish={() => s.showSplash.set(false)} /> : null}
    </div>
  );
}
