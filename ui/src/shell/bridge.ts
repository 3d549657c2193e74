// The only code of the page script that touches the global bridge the shell
// injects into every page before its own scripts. Everything else imports the
// typed helpers of this folder.

/** One event as the bridge delivers it to a listener. */
export interface BridgeEvent<T = unknown> {
  event: string;
  payload: T;
}

/** The raw bridge the shell defines as `window.__QUILLET_INTERNALS__`. */
export interface QuilletInternals {
  /** Runs a program command or `plugin:<facility>|<command>`; rejects with the error text. */
  invoke(cmd: string, args?: unknown): Promise<unknown>;
  /** Subscribes to an event; resolves to the subscription's id. */
  listen(event: string, handler: (event: BridgeEvent) => void): Promise<number>;
  unlisten(event: string, id: number): unknown;
  /** Sends an event to the listeners of every window, this one included. */
  emit(event: string, payload?: unknown): unknown;
  /** The label of the window that shows this page ("main", "floating", "updates"). */
  windowLabel: string;
}

declare global {
  interface Window {
    __QUILLET_INTERNALS__?: QuilletInternals;
  }
}

/** The error text used when the page runs without the shell (a plain browser). */
export const NO_BRIDGE = 'shell bridge unavailable';

function bridge(): QuilletInternals | undefined {
  return typeof window === 'undefined' ? undefined : window.__QUILLET_INTERNALS__;
}

/** Turns any rejection into the plain error text the pages look at. */
export function errorText(err: unknown): string {
  if (typeof err === 'string') return err;
  if (err instanceof Error) return err.message;
  if (err && typeof err === 'object' && 'message' in err) return String((err as { message: unknown }).message);
  try {
    return JSON.stringify(err) ?? String(err);
  } catch {
    return String(err);
  }
}

/**
 * Invokes a command with one object of arguments. Resolves to the command's JSON
 * result; rejects with the error text (a string) on failure, or when there is no
 * shell at all.
 */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const b = bridge();
  if (!b) throw NO_BRIDGE;
  try {
    return (await b.invoke(cmd, args)) as T;
  } catch (err) {
    throw errorText(err);
  }
}

export type UnlistenFn = () => void;

/**
 * Subscribes to an event. The handler receives the payload. The returned
 * function ends the subscription; it may be called at any time, also before the
 * subscription is confirmed, and more than once.
 */
export async function listen<T = unknown>(event: string, handler: (payload: T, event: string) => void): Promise<UnlistenFn> {
  const b = bridge();
  if (!b) throw NO_BRIDGE;
  let active = true;
  const id = await b.listen(event, (e) => {
    if (active) handler(e.payload as T, e.event);
  });
  return () => {
    if (!active) return;
    active = false;
    try {
      const r = b.unlisten(event, id);
      if (r && typeof (r as Promise<unknown>).catch === 'function') (r as Promise<unknown>).catch(() => {});
    } catch {
      /* the window is going away */
    }
  };
}

/**
 * Like listen, for components: returns at once a function that ends the
 * subscription whether or not it has been confirmed yet. A failed subscription
 * is logged and otherwise ignored.
 */
export function subscribe<T = unknown>(event: string, handler: (payload: T, event: string) => void): UnlistenFn {
  let stop: UnlistenFn | null = null;
  let stopped = false;
  listen<T>(event, handler).then(
    (fn) => {
      if (stopped) fn();
      else stop = fn;
    },
    (err) => console.warn(`listen ${event} failed:`, errorText(err)),
  );
  return () => {
    stopped = true;
    if (stop) stop();
  };
}

/** Sends an event to every window's listeners. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  const b = bridge();
  if (!b) throw NO_BRIDGE;
  await b.emit(event, payload);
}

/** The label of this page's window, or "main" without a shell. */
export function windowLabel(): string {
  return bridge()?.windowLabel ?? 'main';
}

/** True when the page runs inside the shell. */
export function hasShell(): boolean {
  return bridge() !== undefined;
}
