// The settings screen's delayed changes: a marker names the change being
// applied (one marker for the whole screen), and the change lands after a
// fixed delay. The timers are not cancelled when the screen closes, so a
// picked language or a moved switch is still applied and stored; only the
// screen's own display is no longer updated.

import { useCallback, useEffect, useRef, useState } from 'preact/hooks';

export type BusyMarker = 'lang' | 'theme_light' | 'theme_dark' | 'loc' | 'autoAccept' | 'showFloatingWindow';

/** A picked language, theme or switch position lands this long after the action. */
export const CHANGE_DELAY_MS = 400;
/** The "Change" button of the download location stays busy this long. */
export const LOCATION_DELAY_MS = 500;

export interface BusyMarkerControl {
  marker: BusyMarker | null;
  /** Sets the marker at once. */
  begin: (marker: BusyMarker) => void;
  /**
   * After delayMs runs apply (told whether the screen is still open) and clears
   * the marker, whichever marker is set by then: the first change to finish
   * clears it.
   */
  finishAfter: (delayMs: number, apply: (open: boolean) => void) => void;
  /** Clears the marker without waiting (a change that could not start). */
  clear: () => void;
  /** begin, then finishAfter. */
  run: (marker: BusyMarker, delayMs: number, apply: (open: boolean) => void) => void;
  isOpen: () => boolean;
}

export function useBusyMarker(): BusyMarkerControl {
  const [marker, setMarker] = useState<BusyMarker | null>(null);
  const open = useRef(true);
  useEffect(
    () => () => {
      open.current = false;
    },
    [],
  );

  const begin = useCallback((m: BusyMarker) => setMarker(m), []);
  const clear = useCallback(() => {
    if (open.current) setMarker(null);
  }, []);
  const finishAfter = useCallback((delayMs: number, apply: (open: boolean) => void) => {
    setTimeout(() => {
      apply(open.current);
      if (open.current) setMarker(null);
    }, delayMs);
  }, []);
  const run = useCallback(
    (m: BusyMarker, delayMs: number, apply: (open: boolean) => void) => {
      begin(m);
      finishAfter(delayMs, apply);
    },
    [begin, finishAfter],
  );
  const isOpen = useCallback(() => open.current, []);
  return { marker, begin, finishAfter, clear, run, isOpen };
}
