import { Bell, CircleAlert, CircleCheck, CircleX, Info, X } from 'lucide-preact';
import type { JSX } from 'preact';
import type { AppNotification, NotificationType } from './types';

const ICONS: Record<NotificationType, () => JSX.Element> = {
  success: () => <CircleCheck size={24} color="var(--success)" />,
  error: () => <CircleX size={24} color="var(--error)" />,
  warning: () => <CircleAlert size={24} color="#f59e0b" />,
  request: () => <Bell size={24} color="var(--accent-primary)" />,
  info: () => <Info size={24} color="var(--accent-primary)" />,
};

const card: JSX.CSSProperties = {
  borderRadius: '16px',
  padding: '16px 20px',
  background: 'var(--bg-glass)',
  backdropFilter: 'blur(30px)',
  WebkitBackdropFilter: 'blur(30px)',
  border: '1px solid var(--border-glass)',
  boxShadow: '0 10px 30px rgba(0, 0, 0, 0.25)',
  color: 'var(--text-primary)',
  animation: 'toastSlideIn 0.4s cubic-bezier(0.2, 0.8, 0.2, 1)',
};

const requestButton: JSX.CSSProperties = {
  flex: '1 1 0',
  padding: '8px 12px',
  borderRadius: '10px',
  fontWeight: 600,
  fontSize: '0.85rem',
  cursor: 'pointer',
};

const BUTTON_LOOKS: Record<'reject' | 'busy' | 'accept', JSX.CSSProperties> = {
  reject: { ...requestButton, color: '#ff453a', background: 'rgba(255, 59, 48, 0.15)', border: '1px solid rgba(255, 59, 48, 0.2)' },
  busy: { ...requestButton, color: '#f59e0b', background: 'rgba(245, 158, 11, 0.15)', border: '1px solid rgba(245, 158, 11, 0.25)' },
  accept: { ...requestButton, color: '#ffffff', background: 'linear-gradient(135deg, #0693FF 0%, #007aff 100%)', border: 'none' },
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
    <div class={`notification-toast notification-${n.type}`} role="status" style={card} data-id={n.id}>
      <div style={{ display: 'flex', alignItems: 'flex-start', gap: '12px' }}>
        <div
          class="notification-icon"
          style={{
            width: '36px',
            height: '36px',
            borderRadius: '50%',
            background: 'var(--glass-highlight)',
            display: 'flex',
            alignItems: 'center',
            justifyContent: 'center',
            flexShrink: 0,
          }}
        >
          <Icon />
        </div>
        <div style={{ flex: 1, minWidth: 0 }}>
          <div class="notification-title" style={{ fontWeight: 600, fontSize: '0.95rem', overflowWrap: 'anywhere' }}>
            {n.title}
          </div>
          {n.message ? (
            <div
              class="notification-message"
              style={{ fontSize: '0.85rem', color: 'var(--text-secondary)', marginTop: '4px', overflowWrap: 'anywhere' }}
            >
              {n.message}
            </div>
          ) : null}
        </div>
        <button
          class="notification-close"
          aria-label="Close"
          onClick={onDismiss}
          style={{ background: 'none', border: 'none', color: 'var(--text-muted)', cursor: 'pointer', padding: '2px', display: 'flex' }}
        >
          <X size={16} />
        </button>
      </div>
      {n.type === 'request' ? (
        <div class="notification-actions" style={{ display: 'flex', gap: '8px', marginTop: '12px' }}>
          <button class="notification-reject" style={BUTTON_LOOKS.reject} onClick={run(n.onReject)}>
            Reject
          </button>
          {n.onBusy ? (
            <button class="notification-busy" style={BUTTON_LOOKS.busy} onClick={run(n.onBusy)}>
              Busy
            </button>
          ) : null}
          {n.hideAccept ? null : (
            <button class="notification-accept" style={BUTTON_LOOKS.accept} onClick={run(n.onAccept)}>
              Accept
            </button>
          )}
        </div>
      ) : null}
    </div>
  );
}
