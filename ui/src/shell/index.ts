// The page script's one way to the native side. See bridge.ts for the contract.

export { emit, errorText, hasShell, invoke, listen, NO_BRIDGE, subscribe, windowLabel } from './bridge';
export type { BridgeEvent, QuilletInternals, UnlistenFn } from './bridge';
export * from './commands';
export * as appWindow from './window';
export * as dialog from './dialog';
export * as notification from './notification';
export { onDragDrop } from './dragdrop';
export type { DragDropEvent } from './dragdrop';
export type * from './types';
export { FLOATING_WINDOW_READY, MAIN_TRANSFER_ENDED } from './types';
