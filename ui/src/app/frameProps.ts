// What MainApp hands the parts of the window around its screens: the
// navigation, the title bar, the update offer, and the history and settings
// screens.

import { isActive, isRunning, type MainState } from './mainState';
import type { useMainApp } from './useMainApp';
import { quitApplication } from './useMainApp';

type Handlers = ReturnType<typeof useMainApp>['handlers'];

export function frameProps(s: MainState, h: Handlers) {
  const running = isRunning(s);
  const currentTab = s.currentTab.get();
  return {
    sidebar: { currentTab, setTab: s.currentTab.set },
    titleBar: {
      // While a transfer runs the title bar names its direction instead of the tab.
      currentTab: running ? (s.transferRole.get() === 'receiver' ? 'receiver' : 'sender') : currentTab,
      isTransferring: isActive(s),
      canShowFloatingWindow: s.floatingWindowPref.get() === 'true',
    },
    updateModal: {
      update: s.pendingUpdate.get(),
      isOpen: s.isUpdateOfferOpen.get(),
      onClose: () => s.isUpdateOfferOpen.set(false),
      onExitApp: quitApplication,
    },
    history: { devices: s.devices.get(), localDeviceName: s.localDeviceName.get(), onResendConnect: h.onResendConnect },
    settings: { onTriggerUpdate: h.onTriggerUpdate },
  };
}
