// The page script's own package record. Its version is shown wherever the
// running program's version cannot be had, and until it arrives.

export const packageInfo = {
  name: 'quillet-desktop',
  version: '1.1.0',
  author: 'Corvantel Desktop Team',
} as const;
