// Files dragged over and dropped on this page's window, as the shell reports
// them (with their paths on disk, which the page itself never sees).

import { subscribe, type UnlistenFn } from './bridge';

export type DragDropEvent =
  | { type: 'enter'; paths: string[] }
  | { type: 'over'; paths: string[] }
  | { type: 'drop'; paths: string[] }
  | { type: 'leave'; paths: string[] };

export function onDragDrop(handler: (event: DragDropEvent) => void): UnlistenFn {
  return subscribe<{ type?: unknown; paths?: unknown }>('webview:drag-drop', (p) => {
    if (!p || typeof p !== 'object') return;
    const type = p.type;
    if (type !== 'enter' && type !== 'over' && type !== 'drop' && type !== 'leave') return;
    const paths = Array.isArray(p.paths) ? p.paths.filter((x): x is string => typeof x === 'string') : [];
    handler({ type, paths });
  });
}
