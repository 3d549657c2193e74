// Press, move and release on the floating bubble: a move of more than 4 px
// from the press point drags the window, anything less is a click.

/** Screen coordinates in whole CSS pixels, so every step the window takes is a whole number. */
export interface DragRecord {
  startX: number;
  startY: number;
  lastX: number;
  lastY: number;
  hasMoved: boolean;
}

export const DRAG_THRESHOLD = 4;

export function pressAt(x: number, y: number): DragRecord {
  const sx = Math.round(x);
  const sy = Math.round(y);
  return { startX: sx, startY: sy, lastX: sx, lastY: sy, hasMoved: false };
}

/**
 * A pointer movement: within the threshold nothing moves and the last point
 * stays, so the first movement past it carries the whole way; beyond it the
 * record turns into a drag and the step from the last point is returned
 * (null when the pointer did not move).
 */
export function moveTo(rec: DragRecord, x: number, y: number): { rec: DragRecord; step: [number, number] | null } {
  const px = Math.round(x);
  const py = Math.round(y);
  if (Math.hypot(px - rec.startX, py - rec.startY) <= DRAG_THRESHOLD) return { rec, step: null };
  const dx = px - rec.lastX;
  const dy = py - rec.lastY;
  const next = { ...rec, lastX: px, lastY: py, hasMoved: true };
  return { rec: next, step: dx === 0 && dy === 0 ? null : [dx, dy] };
}
