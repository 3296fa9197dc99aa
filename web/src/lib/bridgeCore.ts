// The command and event channel between a page and the core, independent of how the frames
// travel. Frames are JSON texts, one object each (a message may carry several, a line each):
//   page → core  {"id": <number>, "cmd": "<name>", "args": {...}}
//   core → page  {"id": <number>, "ok": <result>} | {"id": <number>, "err": <error value>}
//                {"event": "<name>", "payload": <value>}

/** What a listener receives for each event. */
export interface CoreEvent<T> {
  event: string;
  payload: T;
}

export type EventHandler<T> = (event: CoreEvent<T>) => void;
export type UnlistenFn = () => void;

/** How frames leave the page; incoming frames are handed to `Bridge.receive`. */
export interface Transport {
  send(frame: string): void;
}

type Pending = { resolve: (value: unknown) => void; reject: (error: unknown) => void };

export class Bridge {
  private nextId = 1;
  private readonly pending = new Map<number, Pending>();
  private readonly listeners = new Map<string, Set<EventHandler<unknown>>>();
  private readonly reconnectWatchers = new Set<() => void>();

  constructor(
    readonly label: string,
    private transport: Transport | null,
    private readonly unavailable = "sem ponte com o app",
  ) {}

  /** Calls a command; resolves with its result, rejects with its error value as the core sent it. */
  invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    const transport = this.transport;
    if (!transport) return Promise.reject(this.unavailable);
    const id = this.nextId++;
    return new Promise<T>((resolve, reject) => {
      this.pending.set(id, { resolve: resolve as (value: unknown) => void, reject });
      try {
        transport.send(JSON.stringify({ id, cmd: command, args: args ?? {} }));
      } catch (e) {
        this.pending.delete(id);
        reject(e instanceof Error ? e.message : e);
      }
    });
  }

  /** Follows an event until the returned function is called. The core sends a page only the
   * events it follows: the first handler of an event tells it so, and the promise settles once
   * the core knows (events sent from then on arrive). */
  listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
    let set = this.listeners.get(event);
    const first = !set;
    if (!set) {
      set = new Set<EventHandler<unknown>>();
      this.listeners.set(event, set);
    }
    const h = handler as EventHandler<unknown>;
    set.add(h);
    const unlisten: UnlistenFn = () => {
      const current = this.listeners.get(event);
      if (!current || !current.delete(h) || current.size > 0) return;
      this.listeners.delete(event);
      this.invoke("plugin:event|unlisten", { event }).catch(() => {});
    };
    if (!first) return Promise.resolve(unlisten);
    return this.invoke("plugin:event|listen", { event }).then(
      () => unlisten,
      () => unlisten, // without a core there is nothing to follow; the handler stays for later
    );
  }

  /** Tells the core again about every followed event (after the channel came back), then
   * lets the pages know: what they show may have changed while the channel was down. */
  resubscribe(): void {
    for (const event of this.listeners.keys()) this.invoke("plugin:event|listen", { event }).catch(() => {});
    for (const watcher of [...this.reconnectWatchers]) {
      try {
        watcher();
      } catch (e) {
        console.error("[bridge] ouvinte da reconexão falhou:", e);
      }
    }
  }

  /** Calls `watcher` each time the channel comes back after it was lost. */
  onReconnected(watcher: () => void): UnlistenFn {
    this.reconnectWatchers.add(watcher);
    return () => {
      this.reconnectWatchers.delete(watcher);
    };
  }

  /** One message from the core: its frames, a line each, in order. */
  receive(text: string): void {
    if (!text.includes("\n")) return this.receiveFrame(text);
    for (const frame of text.split("\n")) this.receiveFrame(frame);
  }

  /** One frame from the core. Frames that are not answers or events are ignored. */
  private receiveFrame(text: string): void {
    let frame: unknown;
    try {
      frame = JSON.parse(text);
    } catch {
      return;
    }
    if (typeof frame !== "object" || frame === null) return;
    const f = frame as Record<string, unknown>;
    if (typeof f.id === "number") {
      const pending = this.pending.get(f.id);
      if (!pending) return;
      this.pending.delete(f.id);
      if ("err" in f) pending.reject(f.err);
      else pending.resolve("ok" in f ? f.ok : null);
      return;
    }
    if (typeof f.event === "string") {
      const set = this.listeners.get(f.event);
      if (!set) return;
      const payload = "payload" in f ? f.payload : null;
      for (const handler of [...set]) {
        try {
          handler({ event: f.event, payload });
        } catch (e) {
          console.error("[bridge] ouvinte falhou:", e);
        }
      }
    }
  }

  /** The channel was lost: every call still waiting fails; later calls go through `next`. */
  disconnected(reason: unknown, next: Transport | null = this.transport): void {
    const waiting = [...this.pending.values()];
    this.pending.clear();
    this.transport = next;
    for (const p of waiting) p.reject(reason);
  }
}
