// Addresses shown with their host part hidden, for screens that may be seen
// over a shoulder.

/** 192.168.1.23 -> 192.168.***.***; fe80::1:2 -> fe80::****:****; anything else unchanged. */
export function maskIp(ip: string | null | undefined): string {
  if (!ip) return '';
  const text = ip.trim();
  const parts = text.split('.');
  if (parts.length === 4) return `${parts[0]}.${parts[1]}.***.***`;
  if (text.includes(':')) return `${text.split(':').slice(0, 2).join(':')}:****:****`;
  return text;
}

/** The MAC with all but its first two groups hidden, or "" when it is unknown. */
export function maskMac(mac: string | null | undefined): string {
  if (!mac || mac === 'Unknown MAC' || mac === 'Unknown') return '';
  const sep = mac.includes('-') ? '-' : ':';
  const parts = mac.trim().split(sep);
  if (parts.length >= 4) return `${parts[0]}${sep}${parts[1]}${`${sep}**`.repeat(4)}`;
  if (mac.length > 5) return `${mac.slice(0, 5)}${sep}**${sep}**`;
  return '**:**:**:**';
}
