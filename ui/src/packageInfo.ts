// The page script's built-in package record. Its version is what the pages show
// until (or when) the program cannot tell its own.

export const packageInfo = {
  name: 'quillet-desktop',
  version: '1.1.0',
  author: 'Corvantel Team',
} as const;
