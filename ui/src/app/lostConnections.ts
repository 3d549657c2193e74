// Which connection a `connection_lost` is about. The native side keeps one
// connection per peer address and says whose connection ended; the page acts
// only on the connection it works with, or on an offer not yet answered through.

import type { MainState, OfferWatch } from './mainState';

/** The address of a peer the page took in without one (an offer that named none). */
export const UNKNOWN_ADDRESS = 'unknown';

/**
 * The page works with the connection at `ip`: it is the selected peer's
 * address, or the selected peer has no address to tell it apart (then the
 * one connection the page follows is taken to be it), or the event named none.
 */
export function tracksAddress(s: MainState, ip: string): boolean {
  const selected = s.selectedDevice.get();
  if (!selected) return false;
  if (!ip || !selected.ip || selected.ip === UNKNOWN_ADDRESS) return true;
  return selected.ip === ip;
}

/**
 * The address of the peer the page is connected to, when the native side knows
 * that peer by it (an offer that named no address left UNKNOWN_ADDRESS); null
 * when the page is not connected.
 */
export function connectedAddress(s: MainState): string | null {
  const selected = s.selectedDevice.get();
  if (s.connectionState.get() !== 'connected' || !selected?.ip || selected.ip === UNKNOWN_ADDRESS) return null;
  return selected.ip;
}

export interface OfferLossWatch {
  /** The offer's peer is gone: accepting it can bring nothing. */
  readonly lost: boolean;
  /** The offer is answered through (or given up): its peer's end no longer concerns it. */
  stop(): void;
}

/**
 * Watches the connection of an offer's peer from the offer's arrival until it
 * is answered through; `onLost` runs once if that connection ends first. An
 * offer without an address cannot be watched.
 */
export function watchOffer(s: MainState, ip: string, onLost: () => void = () => {}): OfferLossWatch {
  const watch: OfferWatch = { ip, lost: false, onLost };
  if (ip) s.offerWatches.current.add(watch);
  return {
    get lost() {
      return watch.lost;
    },
    stop: () => {
      s.offerWatches.current.delete(watch);
    },
  };
}

/**
 * The connection of `ip` ended: the offers of that peer are lost (their prompts
 * go). True when there was one, so that the user hears of the loss.
 */
export function markLost(s: MainState, ip: string): boolean {
  const gone = [...s.offerWatches.current].filter((watch) => watch.ip === ip);
  for (const watch of gone) {
    s.offerWatches.current.delete(watch);
    watch.lost = true;
    watch.onLost();
  }
  return gone.length > 0;
}
