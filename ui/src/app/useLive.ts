// Component state with a live copy: handlers registered once read the value
// current when they run, and every update is computed from the latest value,
// so two updates in one moment never lose each other's change.

import { useRef, useState } from 'preact/hooks';

export interface Live<T> {
  get(): T;
  set(next: T | ((prev: T) => T)): void;
}

export function useLive<T>(initial: T | (() => T)): Live<T> {
  const [, redraw] = useState(0);
  const holder = useRef<Live<T> | null>(null);
  if (!holder.current) {
    let value = typeof initial === 'function' ? (initial as () => T)() : initial;
    holder.current = {
      get: () => value,
      set(next) {
        const v = typeof next === 'function' ? (next as (prev: T) => T)(value) : next;
        if (Object.is(v, value)) return;
        value = v;
        redraw((n) => n + 1);
      },
    };
  }
  return holder.current;
}
