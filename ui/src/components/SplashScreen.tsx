import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import logoUrl from '../assets/Quillet-logo.png';

export interface SplashScreenProps {
  /** Called once, when the splash has gone. */
  onFinish?: () => void;
  /** Milliseconds from mount until the splash is gone; it starts to fade 500 ms earlier (at 1000 ms at the soonest). */
  duration?: number;
}

// The same artwork as the static splash of index.html, so the hand-over is invisible.
const KEYFRAMES = `
@keyframes splashPulse { 0%, 100% { transform: scale(1); opacity: 1; } 50% { transform: scale(1.04); opacity: 0.95; } }
@keyframes splashFadeUp { from { opacity: 0; transform: translateY(12px); } to { opacity: 1; transform: translateY(0); } }
`;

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
  return (
    <div
      class="splash-screen"
      data-fading={fading ? 'true' : 'false'}
      style={{
        position: 'fixed',
        inset: 0,
        zIndex: 999999,
        background: 'var(--bg-dark)',
        display: 'flex',
        flexDirection: 'column',
        alignItems: 'center',
        justifyContent: 'center',
        userSelect: 'none',
        opacity: fading ? 0 : 1,
        transition: 'opacity 0.5s cubic-bezier(0.4, 0, 0.2, 1)',
        pointerEvents: fading ? 'none' : 'auto',
      }}
    >
      <style>{KEYFRAMES}</style>
      <div
        style={{
          display: 'flex',
          flexDirection: 'column',
          alignItems: 'center',
          justifyContent: 'center',
          animation: 'splashFadeUp 0.8s cubic-bezier(0.16, 1, 0.3, 1) forwards',
        }}
      >
        <div
          style={{
            width: '96px',
            height: '96px',
            borderRadius: '24px',
            display: 'flex',
            alignItems: 'center',
            justifyContent: 'center',
            animation: 'splashPulse 2.4s ease-in-out infinite',
            filter: 'drop-shadow(0 12px 24px rgba(6, 147, 255, 0.25))',
          }}
        >
          <img src={logoUrl} alt="Quillet Logo" style={{ width: '100%', height: '100%', objectFit: 'contain' }} />
        </div>
        <h1
          style={{
            fontSize: '2.8rem',
            fontWeight: 700,
            background: 'var(--accent-gradient)',
            WebkitBackgroundClip: 'text',
            backgroundClip: 'text',
            WebkitTextFillColor: 'transparent',
            color: 'transparent',
            margin: '12px 0 0 0',
            padding: '0 24px',
            letterSpacing: '0.5px',
            textShadow: '0 2px 16px rgba(6, 147, 255, 0.25)',
          }}
        >
          Quillet
        </h1>
      </div>
    </div>
  );
}
