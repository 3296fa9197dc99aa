// A scriptable stand-in for the core, for interface tests: answers commands from a table
// and delivers events to listeners. The test configuration puts it in place of lib/bridge
// for every module (vite.config.ts), so tests import their controls from here.

type Handler = (args: Record<string, unknown>) => unknown;

const handlers = new Map<string, Handler>();
type Listener = (event: { event: string; payload: unknown }) => void;
const listeners = new Map<string, Set<Listener>>();
const reconnectWatchers = new Set<() => void>();
export const calls: Array<{ command: string; args: Record<string, unknown> }> = [];
let label = "main";
/** Calls whose answer has not come yet (a handler may answer with a promise), and answers so far. */
let inFlight = 0;
let answers = 0;

export function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  calls.push({ command, args });
  const handler = handlers.get(command);
  if (!handler) return Promise.reject(`sem resposta para ${command}`);
  let answered: Promise<T>;
  try {
    answered = Promise.resolve(handler(args) as T);
  } catch (e) {
    return Promise.reject(e);
  }
  // Counted on a branch of its own: the caller's promise settles in as many turns as before.
  inFlight += 1;
  const finish = () => {
    inFlight -= 1;
    answers += 1;
  };
  answered.then(finish, finish);
  return answered;
}

/** How many calls are in flight now. */
export function callsInFlight(): number {
  return inFlight;
}

/**
 * Resolves once the page is quiet: a whole turn of the event loop went by in which no call
 * started and none was answered (what an answer sets off, renders, effects, the next call, has
 * had its turn). A call the test holds on purpose (a handler's promise it has not resolved)
 * stays in flight without keeping the wait. Tests await it (inside `act` when they render) in
 * place of counting turns. A page that keeps calling for `limit` turns is a fault: the wait fails.
 */
export async function settled(limit = 1000): Promise<void> {
  for (let turn = 0; turn < limit; turn++) {
    const before = calls.length + answers;
    await new Promise((next) => setTimeout(next, 0));
    if (calls.length + answers === before) return;
  }
  throw new Error(`the page never settled: calls kept coming for ${limit} turns (${inFlight} in flight)`);
}

export function listen<T = unknown>(
  event: string,
  handler: (event: { event: string; payload: T }) => void,
): Promise<() => void> {
  const set = listeners.get(event) ?? new Set<Listener>();
  listeners.set(event, set);
  const h = handler as Listener;
  set.add(h);
  return Promise.resolve(() => {
    set.delete(h);
  });
}

export function onReconnected(watcher: () => void): () => void {
  reconnectWatchers.add(watcher);
  return () => {
    reconnectWatchers.delete(watcher);
  };
}

export function windowLabel(): string {
  return label;
}

// Test controls.
export function answer(command: string, handler: Handler | unknown): void {
  handlers.set(command, typeof handler === "function" ? (handler as Handler) : () => handler);
}

export function fail(command: string, error: unknown): void {
  handlers.set(command, () => {
    throw error;
  });
}

/** An event from the core (or another window) reaches this page's listeners. */
export function emit(event: string, payload: unknown = null): Promise<void> {
  for (const h of [...(listeners.get(event) ?? [])]) h({ event, payload });
  return Promise.resolve();
}

export function emitTo(target: string, event: string, payload: unknown = null): Promise<void> {
  calls.push({ command: "plugin:event|emit_to", args: { target, event, payload } });
  return target === label ? emit(event, payload) : Promise.resolve();
}

/** The channel to the core came back after it was lost. */
export function reconnect(): void {
  for (const w of [...reconnectWatchers]) w();
}

/** Whether some page follows this event now. */
export function listening(event: string): boolean {
  return (listeners.get(event)?.size ?? 0) > 0;
}

export function callsOf(command: string) {
  return calls.filter((c) => c.command === command);
}

export function setWindowLabel(next: string): void {
  label = next;
}

export function resetBridge(): void {
  handlers.clear();
  listeners.clear();
  reconnectWatchers.clear();
  calls.length = 0;
  inFlight = 0;
  answers = 0;
  label = "main";
}
