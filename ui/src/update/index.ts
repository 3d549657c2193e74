// The user's side of updates in the main window: the check, the hand-over to
// the updates window, the program's version and the offer.

export { checkForUpdates, runUpdateCheck, type UpdateCheckOutcome } from './checkForUpdates';
export { getAppVersion } from './getAppVersion';
export { openUpdater } from './openUpdater';
export { quitApplication } from './quitApplication';
export { UpdateModal, type UpdateModalProps } from './UpdateModal';
export { isForcedUpdate, useUpdateOffer, type UpdateOffer } from './useUpdateOffer';
