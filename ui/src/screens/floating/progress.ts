// What the floating bubble shows of a transfer, and how a progress record (the
// held progress, or a progress event's payload) changes it.

export type FloatingDirection = 'syncing' | 'sending' | 'receiving';

export interface FloatingProgress {
  /** Always within 0 … 100; may carry a fraction. */
  pct: number;
  filename: string;
  direction: FloatingDirection;
}

export const INITIAL_PROGRESS: FloatingProgress = { pct: 0, filename: 'Loading...', direction: 'syncing' };

/**
 * Takes what a record says and keeps the rest: a numeric `pct` (clamped), a
 * non-empty `filename`, a `direction` of "sending" or "receiving". Any other
 * member or value is ignored.
 */
export function applyProgress(state: FloatingProgress, record: unknown): FloatingProgress {
  if (!record || typeof record !== 'object') return state;
  const r = record as { pct?: unknown; filename?: unknown; direction?: unknown };
  const next = { ...state };
  if (typeof r.pct === 'number' && !Number.isNaN(r.pct)) next.pct = Math.min(100, Math.max(0, r.pct));
  if (typeof r.filename === 'string' && r.filename !== '') next.filename = r.filename;
  if (r.direction === 'sending' || r.direction === 'receiving') next.direction = r.direction;
  return next;
}

export const isDone = (p: FloatingProgress) => p.pct === 100;
export const isReceiving = (p: FloatingProgress) => p.direction === 'receiving';

/** The badge: its text (capitalized by the style sheet) and its colour. */
export function badgeOf(p: FloatingProgress): { text: string; background: string } {
  if (isDone(p)) return { text: 'Done', background: 'lime' };
  return { text: `${p.direction}...`, background: isReceiving(p) ? '#00ffff' : 'Orange' };
}

export const BUBBLE_SIZE = 140;
export const RING_STROKE = 7;
export const RING_RADIUS = (BUBBLE_SIZE - RING_STROKE) / 2;
export const RING_CIRCUMFERENCE = 2 * Math.PI * RING_RADIUS;

/**
 * The progress ring is one dash of the whole circumference; its offset shows
 * the share done. Sending grows clockwise from the top; receiving shows a full
 * ring that empties clockwise from the top (the part still to come).
 */
export function ringDashOffset(p: FloatingProgress): number {
  const share = isReceiving(p) ? 100 + p.pct : p.pct;
  return RING_CIRCUMFERENCE - (share / 100) * RING_CIRCUMFERENCE;
}
