export type NotificationType = 'success' | 'error' | 'warning' | 'info' | 'request';

/** What a caller gives to showNotification. */
export interface NotificationInput {
  type: NotificationType;
  title: string;
  message?: string;
  /** Default: true, except for "request" notifications. */
  autoDismiss?: boolean;
  /** Milliseconds until the automatic dismissal; default 5000. */
  duration?: number;
  onAccept?: () => void;
  onReject?: () => void;
  onBusy?: () => void;
  /** A "request" notification without an Accept button. */
  hideAccept?: boolean;
}

/** A notification as the provider keeps it. */
export interface AppNotification extends NotificationInput {
  id: string;
  autoDismiss: boolean;
  duration: number;
}
