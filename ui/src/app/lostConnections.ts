// Which connection a `connection_lost` is about. The native side keeps one
// connection per peer address and says whose connection ended; the page acts
// only on the connection it works with, or on an offer it is answering.

import type { AcceptWatch, MainState } from './mainState';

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
 * Watches the connection of an offer's peer while the page answers the offer;
 * `stop` ends the watch. An offer without an address cannot be watched.
 */
export function watchForLoss(s: MainState, ip: string): { readonly lost: boolean; stop(): void } {
  const watch: AcceptWatch = { ip, lost: false };
  if (ip) s.acceptWatches.current.add(watch);
  return {
    get lost() {
      return watch.lost;
    },
    stop: () => {
      s.acceptWatches.current.delete(watch);
    },
  };
}

/** Marks the watches of `ip` as lost; true when an offer of that peer was being answered. */
export function markLost(s: MainState, ip: string): boolean {
  let any = false;
  for (const watch of s.acceptWatches.current) {
    if (watch.ip === ip) {
      watch.lost = true;
      any = true;
    }
  }
  return any;
}
