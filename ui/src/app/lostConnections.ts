// Which connection a peer's end is about, and the offers that end with it. The
// native side keeps one connection per peer address and says whose connection
// ended; the page acts only on the connection it works with, or on an offer not
// yet answered through. When the page itself lets a peer go, it ends that
// peer's connection natively and that peer's offers here, in one step.

import { disconnectDevice } from '../shell';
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

export interface OpenOffer {
  /**
   * The offer can no longer be answered: its peer's connection ended or was
   * let go, or the peer withdrew it or offered anew.
   */
  readonly ended: boolean;
  /** The offer is answered through (or given up): its peer's end no longer concerns it. */
  stop(): void;
}

/**
 * Follows an offer from its arrival until it is answered through; `onEnd` runs
 * once if the offer ends first (its prompt and timer go then). An offer without
 * an address cannot be told apart from others, so nothing ends it.
 */
export function watchOffer(s: MainState, ip: string, onEnd: () => void = () => {}): OpenOffer {
  const watch: OfferWatch = { ip, ended: false, onEnd };
  if (ip) s.offerWatches.current.add(watch);
  return {
    get ended() {
      return watch.ended;
    },
    stop: () => {
      s.offerWatches.current.delete(watch);
    },
  };
}

/**
 * Ends the open offers for which `which` holds: their prompts and timers go,
 * unanswered. True when there was one.
 */
function endOffers(s: MainState, which: (watch: OfferWatch) => boolean): boolean {
  const gone = [...s.offerWatches.current].filter(which);
  for (const watch of gone) {
    s.offerWatches.current.delete(watch);
    watch.ended = true;
    watch.onEnd();
  }
  return gone.length > 0;
}

/** The open offers of the peer at `ip` end (its connection ended, or it offered anew). */
export const endOffersOf = (s: MainState, ip: string) => endOffers(s, (watch) => watch.ip === ip);

/**
 * The page's peer withdrew its offer. The event names no peer: the offers of
 * the peer the page follows end, or, when it follows none, every open offer
 * (an offer can only come from a connection, and the page then knows of no
 * other that could have sent it).
 */
export function endWithdrawnOffers(s: MainState): void {
  const followed = s.selectedDevice.get()?.ip;
  if (followed && followed !== UNKNOWN_ADDRESS) endOffersOf(s, followed);
  else if (!s.selectedDevice.get()) endOffers(s, () => true);
}

/**
 * The one way the page lets a peer go: the connection ends natively (a local
 * disconnect, which no `connection_lost` follows, so it is told nothing else)
 * and the peer's offers end here with it, so that nothing is left to answer a
 * peer that has no connection. What the user is told belongs to the action
 * that let the peer go.
 */
export async function letPeerGo(s: MainState, ip: string): Promise<void> {
  endOffersOf(s, ip);
  await disconnectDevice(ip).catch(() => {});
}
