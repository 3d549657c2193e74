export {
  NotificationProvider,
  NotificationContext,
  useDismissNotification,
  useNotifications,
  useUpdateNotification,
  DEFAULT_NOTIFICATION_DURATION,
} from './NotificationProvider';
export type { NotificationChanges } from './NotificationProvider';
export { NotificationToast } from './NotificationToast';
export { isInAppSoundEnabled, playClosedSound, playClosedTone, playReceivedSound, playReceivedTone } from './sounds';
export { DESKTOP_NOTIFICATION_TITLE, ensureDesktopNotificationPermission, showDesktopNotification } from './desktop';
export type { AppNotification, NotificationInput, NotificationType } from './types';
