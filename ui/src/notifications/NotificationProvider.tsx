import { createContext, type ComponentChildren } from 'preact';
import { useCallback, useContext, useMemo, useRef, useState } from 'preact/hooks';
import { NotificationToast } from './NotificationToast';
import { playClosedSound, playReceivedSound } from './sounds';
import type { AppNotification, NotificationInput } from './types';

export const DEFAULT_NOTIFICATION_DURATION = 5000;

export interface NotificationContextValue {
  /** Shows an in-app notification and returns its id. */
  showNotification: (notification: NotificationInput) => string;
  /**
   * Takes a shown notification away, as its close button does, without running
   * any of its actions; an id no longer shown changes nothing.
   */
  dismissNotification: (id: string) => void;
  /**
   * Changes what a shown notification offers (a prompt whose choices follow
   * the moment); an id no longer shown changes nothing.
   */
  updateNotification: (id: string, changes: NotificationChanges) => void;
}

/** What may change on a shown notification: its request buttons. */
export type NotificationChanges = Pick<NotificationInput, 'onAccept' | 'onReject' | 'onBusy' | 'hideAccept'>;

const outsideProvider = () => {
  throw new Error('useNotifications outside NotificationProvider');
};

export const NotificationContext = createContext<NotificationContextValue>({
  showNotification: outsideProvider,
  dismissNotification: outsideProvider,
  updateNotification: outsideProvider,
});

const newId = () => Math.random().toString(36).slice(2, 9);

/**
 * Keeps the in-app notifications of the main window, oldest first, and draws
 * them in a column at the top right above the page.
 */
export function NotificationProvider({ children }: { children?: ComponentChildren }) {
  const [list, setList] = useState<AppNotification[]>([]);
  // The latest list, so that notifications raised or closed in the same moment
  // all see each other's changes.
  const latest = useRef<AppNotification[]>([]);
  const commit = (next: AppNotification[]) => {
    latest.current = next;
    setList(next);
  };

  const dismissNotification = useCallback((id: string) => {
    if (!latest.current.some((n) => n.id === id)) return;
    commit(latest.current.filter((n) => n.id !== id));
    playClosedSound();
  }, []);

  const updateNotification = useCallback((id: string, changes: NotificationChanges) => {
    if (!latest.current.some((n) => n.id === id)) return;
    commit(latest.current.map((n) => (n.id === id ? { ...n, ...changes } : n)));
  }, []);

  const showNotification = useCallback(
    (input: NotificationInput) => {
      const notification: AppNotification = {
        ...input,
        id: newId(),
        autoDismiss: input.autoDismiss ?? input.type !== 'request',
        duration: input.duration ?? DEFAULT_NOTIFICATION_DURATION,
      };
      commit([...latest.current, notification]);
      playReceivedSound();
      if (notification.autoDismiss) setTimeout(() => dismissNotification(notification.id), notification.duration);
      return notification.id;
    },
    [dismissNotification],
  );

  const value = useMemo(
    () => ({ showNotification, dismissNotification, updateNotification }),
    [showNotification, dismissNotification, updateNotification],
  );
  return (
    <NotificationContext.Provider value={value}>
      {children}
      <div class="notification-container">
        {list.map((n) => (
          <NotificationToast key={n.id} notification={n} onDismiss={() => dismissNotification(n.id)} />
        ))}
      </div>
    </NotificationContext.Provider>
  );
}

/** The provider's showNotification. */
export function useNotifications(): NotificationContextValue['showNotification'] {
  return useContext(NotificationContext).showNotification;
}

/** The provider's dismissNotification: a prompt whose question has gone goes with it. */
export function useDismissNotification(): NotificationContextValue['dismissNotification'] {
  return useContext(NotificationContext).dismissNotification;
}

/** The provider's updateNotification: a prompt's choices follow the moment, not its arrival. */
export function useUpdateNotification(): NotificationContextValue['updateNotification'] {
  return useContext(NotificationContext).updateNotification;
}
