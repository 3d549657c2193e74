// The whole page of the floating progress window: a round bubble with the
// running transfer's percentage, file name, a status badge, a progress ring
// and animated water. It follows the transfer through the program's progress
// events, moves the window when dragged and brings the main window back when
// clicked or when the transfer is over. Its few texts are fixed English.

import { useEffect, useRef, useState } from 'preact/hooks';
import type { JSX } from 'preact';
import {
  emit,
  errorText,
  FLOATING_WINDOW_READY,
  getCurrentTransferProgress,
  listen,
  MAIN_TRANSFER_ENDED,
  moveWindowBy,
  restoreMainFromFloating,
  subscribeProgramEvent,
  type UnlistenFn,
} from '../../shell';
import { moveTo, pressAt, type DragRecord } from './drag';
import {
  applyProgress,
  badgeOf,
  BUBBLE_SIZE,
  INITIAL_PROGRESS,
  isReceiving,
  RING_CIRCUMFERENCE,
  RING_RADIUS,
  RING_STROKE,
  ringDashOffset,
  type FloatingProgress,
} from './progress';
import { drawWater, stepLevel, targetLevel } from './water';
import './FloatingWidget.css';

/** After the transfer completes, the main window comes back this much later. */
export const RESTORE_AFTER_COMPLETE_MS = 1200;

const ignore = () => {
  /* the floating window has nobody to tell */
};
const restoreMain = () => {
  restoreMainFromFloating().catch(ignore);
};

export function FloatingWidget() {
  const [progress, setProgress] = useState<FloatingProgress>(INITIAL_PROGRESS);
  const [isDragging, setDragging] = useState(false);
  // The animation loop starts once and reads the latest progress from here.
  const live = useRef(progress);
  const canvas = useRef<HTMLCanvasElement>(null);
  const press = useRef<DragRecord | null>(null);
  const stopDrag = useRef<() => void>(() => {});

  const apply = (record: unknown) => {
    live.current = applyProgress(live.current, record);
    setProgress(live.current);
  };

  useEffect(() => {
    let alive = true;
    const stops: UnlistenFn[] = [];
    const timers: ReturnType<typeof setTimeout>[] = [];
    const read = () =>
      getCurrentTransferProgress().then(
        (p) => {
          if (alive && p != null) apply(p);
        },
        (err) => console.error('Failed to load initial progress in floating window:', errorText(err)),
      );

    // The main window comes back once per end of the transfer: a completion
    // shows "Done" first, and the main page's word that its transfer is over
    // (it follows every completion and cancel too) then changes nothing.
    let ending = false;
    const endOnce = (end: () => void) => {
      if (ending) return;
      ending = true;
      end();
    };
    const endNow = () => endOnce(restoreMain);
    read().then(() => {
      if (!alive) return;
      stops.push(subscribeProgramEvent('transfer_progress', apply));
      stops.push(
        subscribeProgramEvent('transfer_complete', () => {
          apply({ pct: 100 });
          endOnce(() => timers.push(setTimeout(restoreMain, RESTORE_AFTER_COMPLETE_MS)));
        }),
      );
      stops.push(subscribeProgramEvent('transfer_cancelled', endNow));
      // A lost connection, a refusal or anything else that ends the transfer
      // counts as the main page counts it: a connection it does not follow
      // ends nothing here.
      listen(MAIN_TRANSFER_ENDED, endNow).then(
        (stop) => {
          if (!alive) return stop();
          stops.push(stop);
          // The main page may have ended its transfer while this page was
          // loading: told that the bubble listens now, it says so again.
          emit(FLOATING_WINDOW_READY, {}).catch(ignore);
        },
        (err) => console.warn(`listen ${MAIN_TRANSFER_ENDED} failed:`, errorText(err)),
      );
    });

    // A window that missed events catches up when it is looked at again.
    window.addEventListener('focus', read);
    document.addEventListener('visibilitychange', read);

    return () => {
      alive = false;
      stops.forEach((stop) => stop());
      timers.forEach(clearTimeout);
      window.removeEventListener('focus', read);
      document.removeEventListener('visibilitychange', read);
      stopDrag.current();
    };
  }, []);

  useEffect(() => {
    const el = canvas.current;
    const ctx = el?.getContext('2d');
    if (!el || !ctx) return;
    // Sized in device pixels so the bubble stays sharp on scaled displays.
    const ratio = window.devicePixelRatio || 1;
    el.width = BUBBLE_SIZE * ratio;
    el.height = BUBBLE_SIZE * ratio;
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    let level = BUBBLE_SIZE;
    const started = performance.now();
    let frame = 0;
    const draw = () => {
      const p = live.current;
      level = stepLevel(level, targetLevel(p.pct, isReceiving(p)));
      drawWater(ctx, level, performance.now() - started);
      frame = requestAnimationFrame(draw);
    };
    frame = requestAnimationFrame(draw);
    return () => cancelAnimationFrame(frame);
  }, []);

  const onMouseDown = (event: JSX.TargetedMouseEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    stopDrag.current();
    press.current = pressAt(event.screenX, event.screenY);
    const onMove = (e: MouseEvent) => {
      if (!press.current) return;
      const { rec, step } = moveTo(press.current, e.screenX, e.screenY);
      press.current = rec;
      if (rec.hasMoved) setDragging(true);
      if (step) moveWindowBy(step[0], step[1]).catch(ignore);
    };
    const onUp = () => {
      const rec = press.current;
      stopDrag.current();
      setDragging(false);
      if (rec && !rec.hasMoved) restoreMain();
    };
    window.addEventListener('mousemove', onMove);
    window.addEventListener('mouseup', onUp);
    stopDrag.current = () => {
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('mouseup', onUp);
      press.current = null;
      stopDrag.current = () => {};
    };
  };

  const badge = badgeOf(progress);
  const mid = BUBBLE_SIZE / 2;
  return (
    <div
      class="floating-widget"
      data-dragging={isDragging ? 'true' : 'false'}
      title="Click to restore Quillet, drag to move"
      onMouseDown={onMouseDown}
    >
      <canvas ref={canvas} class="floating-water" />
      <svg class="floating-ring" width={BUBBLE_SIZE} height={BUBBLE_SIZE} viewBox={`0 0 ${BUBBLE_SIZE} ${BUBBLE_SIZE}`}>
        <circle class="floating-ring-track" cx={mid} cy={mid} r={RING_RADIUS} stroke-width={RING_STROKE} />
        {progress.pct > 0 ? (
          <circle
            class="floating-ring-progress"
            cx={mid}
            cy={mid}
            r={RING_RADIUS}
            stroke-width={RING_STROKE}
            stroke-dasharray={`${RING_CIRCUMFERENCE} ${RING_CIRCUMFERENCE}`}
            stroke-dashoffset={ringDashOffset(progress)}
          />
        ) : null}
      </svg>
      <div class="floating-text">
        <div class="floating-pct">
          <span class="floating-pct-value">{Math.round(progress.pct)}</span>
          <span class="floating-pct-sign">%</span>
        </div>
        <div class="floating-filename" title={progress.filename}>
          {progress.filename}
        </div>
        <div class="floating-badge" style={{ background: badge.background }}>
          {badge.text}
        </div>
      </div>
    </div>
  );
}
