import { Bell, CircleAlert, CircleCheck, CircleX, Info, X } from 'lucide-preact';
import type { JSX } from 'preact';
import type { AppNotification, NotificationType } from './types';
import './notification-toast.css';

const ICONS: Record<NotificationType, () => JSX.Element> = {
  success: () => <CircleCheck size={24} color="var(--success)" />,
  error: () => <CircleX size={24} color="var(--error)" />,
  warning: () => <CircleAlert size={24} color="#f59e0b" />,
  request: () => <Bell size={24} color="var(--accent-primary)" />,
  info: () => <Info size={24} color="var(--accent-primary)" />,
};

export interface NotificationToastProps {
  notification: AppNotification;
  onDismiss: () => void;
}

/** One in-app notification card. Texts are shown as text, never as markup. */
export function NotificationToast({ notification: n, onDismiss }: NotificationToastProps) {
  const run = (action?: () => void) => () => {
    try {
      action?.();
    } finally {
      onDismiss();
    }
  };
  const Icon = ICONS[n.type] ?? ICONS.info;
  return (
    <div class={`notification-toast notification-${n.type}`} role="status" data-id={n.id}>
      <div class="notification-row">
        <div class="notification-icon">
          <Icon />
        </div>
        <div class="notification-text">
          <div class="notification-title">{n.title}</div>
          {n.message ? <div class="notification-message">{n.message}</div> : null}
        </div>
        <button class="notification-close" aria-label="Close" onClick={onDismiss}>
          <X size={16} />
        </button>
      </div>
      {n.type === 'request' ? (
        <div class="notification-actions">
          <button class="notification-reject" onClick={run(n.onReject)}>
            Reject
          </button>
          {n.onBusy ? (
            <button class="notification-busy" onClick={run(n.onBusy)}>
              Busy
            </button>
          ) : null}
          {n.hideAccept ? null : (
            <button class="notification-accept" onClick={run(n.onAccept)}>
              Accept
            </button>
          )}
        </div>
      ) : null}
    </div>
  );
}
