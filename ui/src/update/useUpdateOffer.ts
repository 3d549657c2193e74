// The main window's update offer: the release kept from the start-up check (or
// handed over by the settings screen) and whether the offer is on screen.

import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { errorText, type UpdateInfo } from '../shell';
import { checkForUpdates } from './checkForUpdates';
import { openUpdater } from './openUpdater';

export interface UpdateOffer {
  /** The release kept from the last check or hand-over; stays after the offer closes. */
  pendingUpdate: UpdateInfo | null;
  /** The same, always current, for handlers registered once. */
  pendingUpdateRef: { readonly current: UpdateInfo | null };
  isUpdateOfferOpen: boolean;
  /** Keeps the release and shows the offer (the settings screen's onTriggerUpdate). */
  offerUpdate: (update: UpdateInfo) => void;
  closeUpdateOffer: () => void;
  /** Opens the updater with the kept release; the offer closes unless the release is mandatory. */
  updateNow: () => void;
}

/** True while a mandatory release is kept: the window then refuses all work with peers. */
export function isForcedUpdate(update: UpdateInfo | null | undefined): boolean {
  return !!update && update.is_force_update === true;
}

/** Runs the start-up check once when the main window mounts. */
export function useUpdateOffer(): UpdateOffer {
  const [pendingUpdate, setPending] = useState<UpdateInfo | null>(null);
  const [isUpdateOfferOpen, setOpen] = useState(false);
  const pendingUpdateRef = useRef<UpdateInfo | null>(null);

  const offerUpdate = useCallback((update: UpdateInfo) => {
    pendingUpdateRef.current = update;
    setPending(update);
    setOpen(true);
  }, []);
  const closeUpdateOffer = useCallback(() => setOpen(false), []);
  const updateNow = useCallback(() => {
    const update = pendingUpdateRef.current;
    void openUpdater(update);
    if (!isForcedUpdate(update)) setOpen(false);
  }, []);

  useEffect(() => {
    checkForUpdates().then(
      (update) => {
        if (update) offerUpdate(update);
      },
      (err) => console.error('Startup update check error:', errorText(err)),
    );
  }, [offerUpdate]);

  return { pendingUpdate, pendingUpdateRef, isUpdateOfferOpen, offerUpdate, closeUpdateOffer, updateNow };
}
