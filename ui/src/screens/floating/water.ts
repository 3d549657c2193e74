// The animated water of the floating bubble: a level that rises with a send
// and drains with a receive, with waves that never stop moving.

import { BUBBLE_SIZE } from './progress';

const SIZE = BUBBLE_SIZE;
/** Share of the remaining way the level moves each frame. */
const EASING = 0.075;

/** Where the water line heads: the bubble's height scaled by the share shown as water. */
export function targetLevel(pct: number, receiving: boolean): number {
  const filled = receiving ? 100 - pct : pct;
  return SIZE - (filled / 100) * SIZE;
}

/** One frame's step of the line toward its target. */
export const stepLevel = (level: number, target: number) => level + (target - level) * EASING;

/** The surface at column x, for line U at t milliseconds. */
export function surfaceAt(x: number, level: number, t: number): number {
  return (
    level +
    4.5 * Math.sin(0.055 * x + 0.0022 * t) +
    2.2 * Math.sin(0.095 * x - 0.0031 * t) +
    2.8 * Math.sin(0.025 * x + 0.0011 * t) +
    0.8 * Math.sin(0.16 * x - 0.004 * t)
  );
}

/** The fainter line under the surface. */
export const undercurrentAt = (x: number, level: number, t: number) => level + 5 + 2 * Math.sin(0.075 * x - 0.0027 * t);

/** Strokes the line y(x) across the bubble, one point every `step` columns. */
function strokeLine(ctx: CanvasRenderingContext2D, step: number, y: (x: number) => number, colour: string, width: number) {
  ctx.beginPath();
  ctx.moveTo(0, y(0));
  for (let x = step; x <= SIZE; x += step) ctx.lineTo(x, y(x));
  ctx.strokeStyle = colour;
  ctx.lineWidth = width;
  ctx.stroke();
}

/** Draws one frame on a context already scaled to CSS pixels. */
export function drawWater(ctx: CanvasRenderingContext2D, level: number, t: number): void {
  ctx.clearRect(0, 0, SIZE, SIZE);
  ctx.save();
  ctx.beginPath();
  ctx.arc(SIZE / 2, SIZE / 2, SIZE / 2, 0, Math.PI * 2);
  ctx.clip();

  ctx.beginPath();
  ctx.moveTo(0, SIZE);
  for (let x = 0; x <= SIZE; x++) ctx.lineTo(x, surfaceAt(x, level, t));
  ctx.lineTo(SIZE, SIZE);
  ctx.closePath();
  const fill = ctx.createLinearGradient(0, level, 0, SIZE);
  fill.addColorStop(0, '#008EFF');
  fill.addColorStop(0.45, '#0084FF');
  fill.addColorStop(1, '#0050A5');
  ctx.fillStyle = fill;
  ctx.fill();

  strokeLine(ctx, 1, (x) => surfaceAt(x, level, t), 'rgba(190, 235, 255, 0.75)', 1.3);
  strokeLine(ctx, 2, (x) => undercurrentAt(x, level, t), 'rgba(125, 211, 252, 0.20)', 2);

  ctx.restore();
}
