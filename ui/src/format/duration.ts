// Elapsed times in the compact form of the progress rows: 45s, 2m 5s, 1h 3m.

export function formatDuration(seconds: number): string {
  if (Number.isNaN(seconds) || seconds < 0) return '0s';
  const s = Math.round(seconds);
  if (s < 60) return `${s}s`;
  const m = Math.floor(s / 60);
  const r = s % 60;
  if (m < 60) return r === 0 ? `${m}m` : `${m}m ${r}s`;
  const h = Math.floor(m / 60);
  const n = m % 60;
  return n === 0 ? `${h}h` : `${h}h ${n}m`;
}
