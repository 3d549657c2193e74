import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import logoUrl from '../assets/Quillet-logo.png';
import './splash-screen.css';

export interface SplashScreenProps {
  /** Called once, when the splash has gone. */
  onFinish?: () => void;
  /** Milliseconds from mount until the splash is gone; it starts to fade 500 ms earlier (at 1000 ms at the soonest). */
  duration?: number;
}

export function SplashScreen({ onFinish, duration = 2200 }: SplashScreenProps) {
  const [fading, setFading] = useState(false);
  const [visible, setVisible] = useState(true);
  // The schedule is fixed at the first display; a new onFinish neither restarts nor lengthens it.
  const finish = useRef(onFinish);
  finish.current = onFinish;
  const schedule = useRef(duration);

  // Take over from the static splash before the first paint, and start the
  // schedule at the same moment.
  useLayoutEffect(() => {
    document.getElementById('initial-splash')?.remove();
    const total = schedule.current;
    const fadeTimer = setTimeout(() => setFading(true), Math.max(total - 500, 1000));
    const endTimer = setTimeout(() => {
      setVisible(false);
      finish.current?.();
    }, total);
    return () => {
      clearTimeout(fadeTimer);
      clearTimeout(endTimer);
    };
  }, []);

  if (!visible) return null;
  // The fade is the one part of the look that changes while the splash shows.
  return (
    <div
      class="splash-screen"
      data-fading={fading ? 'true' : 'false'}
      style={{ opacity: fading ? 0 : 1, pointerEvents: fading ? 'none' : 'auto' }}
    >
      <div class="splash-screen-content">
        <div class="splash-screen-logo">
          <img src={logoUrl} alt="Quillet Logo" />
        </div>
        <h1 class="splash-screen-title">Quillet</h1>
      </div>
    </div>
  );
}
