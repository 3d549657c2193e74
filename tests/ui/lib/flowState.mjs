// For tests of the main window's flow modules on their own (in node, without a
// page): a stand-in shell bridge and the state surface the flows work on.

/** Installs a bridge whose commands answer from `answers` ({ok} or {err}) and records every call. */
export function standInShell() {
  const shell = { invoked: [], answers: {} };
  globalThis.window = {
    __QUILLET_INTERNALS__: {
      invoke: async (cmd, args) => {
        shell.invoked.push([cmd, args]);
        const a = shell.answers[cmd];
        if (!a) throw `Command ${cmd} not found`;
        if ('err' in a) throw a.err;
        return a.ok;
      },
    },
  };
  globalThis.document = { hasFocus: () => true };
  return shell;
}

/** The main window's state as plain values behind the same get/set surface, with the notices raised. */
export function fakeContext(devices = [], over = {}) {
  const live = (value) => ({ get: () => value, set: (next) => (value = typeof next === 'function' ? next(value) : next) });
  const initial = {
    currentTab: 'history',
    devices,
    selectedDevice: null,
    connectionState: 'idle',
    localDeviceName: 'This PC',
    fileProgress: {},
    transferRole: 'none',
    activeTransferId: null,
    isRequestingTransfer: false,
    pendingUpdate: null,
    isUpdateOfferOpen: false,
    selectedFiles: [],
    lobbyFiles: [],
    ...over,
  };
  const s = Object.fromEntries(Object.entries(initial).map(([k, v]) => [k, live(v)]));
  s.requestTimer = { current: null };
  s.fileStartTimes = { current: new Map() };
  s.lastSharedBatch = { current: { signature: '', time: 0 } };
  s.connectAttempt = { current: 0 };
  s.offerWatches = { current: new Set() };
  s.openPrompts = { current: new Set() };
  s.transfersBegun = { current: 0 };
  const notices = [];
  const prompts = []; // the notifications themselves, so a test can press their buttons
  const dismissed = [];
  const notify = (n) => {
    notices.push([n.type, n.title, n.message]);
    prompts.push(n);
    return `n${prompts.length}`;
  };
  const dismiss = (id) => dismissed.push(id);
  const update = (id, changes) => Object.assign(prompts[Number(id.slice(1)) - 1], changes);
  return { ctx: { s, notify, dismiss, update }, s, notices, prompts, dismissed };
}
