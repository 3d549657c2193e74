// The floating window's page: for now the round badge with the current
// transfer's percentage; its full behaviour comes in with the floating screen.

import { useEffect, useState } from 'preact/hooks';
import logoUrl from '../assets/Quillet-logo.png';
import { getCurrentTransferProgress, subscribeProgramEvent, type TransferProgress } from '../shell';

export function FloatingWidget() {
  const [progress, setProgress] = useState<TransferProgress | null>(null);
  useEffect(() => {
    getCurrentTransferProgress().then(
      (p) => p && setProgress(p),
      () => {},
    );
    return subscribeProgramEvent('transfer_progress', (p) => setProgress(p));
  }, []);
  return (
    <div
      class="floating-widget"
      title={progress ? progress.filename : 'Quillet'}
      style={{
        width: '100vw',
        height: '100vh',
        borderRadius: '50%',
        display: 'flex',
        flexDirection: 'column',
        alignItems: 'center',
        justifyContent: 'center',
        background: 'var(--glass-bg)',
        border: '1px solid var(--glass-border)',
        color: 'var(--text-primary)',
      }}
    >
      <img src={logoUrl} alt="Quillet Logo" style={{ width: '40%', height: '40%' }} />
      {progress ? (
        <div class="floating-pct" style={{ fontWeight: 600, fontSize: '0.85rem' }}>
          {`${Math.round(progress.pct)}%`}
        </div>
      ) : null}
    </div>
  );
}
