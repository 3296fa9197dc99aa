// The host's side of "zel-ponte", the only way a plug-in page talks to the application: a
// handshake over window messages, then requests, answers and events on a private message
// channel. One `PluginBridge` per plug-in frame; it knows nothing of React.
//
// What a page can reach is exactly the method table it is given: the page never sees the
// command bridge, and a message that does not come from this frame's own window, from the
// plug-in's origin, is never looked at.

import type { PluginAiNotice, PluginEngineNotice } from "../generated/commands";

export const BRIDGE_VERSION = 1;
export const BRIDGE_MARK = "zel-ponte";
/** A second "conectar" within this time of the last accepted one is ignored. */
export const RECONNECT_MS = 1500;

/**
 * The origin a plug-in's page may be framed from: https, and never the interface's own (a frame
 * of our origin with "allow-same-origin" would hold every power of the page around it).
 */
export function pluginOrigin(url: string, ours: string): string | null {
  try {
    const u = new URL(url);
    if (u.protocol !== "https:" || u.origin === ours) return null;
    return u.origin;
  } catch {
    return null;
  }
}

/** A failure a handler answers the page with. */
export class BridgeError extends Error {
  constructor(
    readonly code: string,
    readonly detail: string,
  ) {
    super(`${code}: ${detail}`);
  }
}

export type BridgeMethod = (params: unknown) => unknown;

/** What a frame's page can reach: the granted capabilities and the methods, by name. */
export interface BridgeMethods {
  capabilities: readonly string[];
  methods: Readonly<Record<string, BridgeMethod>>;
}

export interface PluginBridgeOptions {
  /** The origin of the plug-in's url. */
  origin: string;
  /** The frame's own window; messages from any other source are ignored. */
  frameWindow: () => MessageEventSource | null;
  /** The context, built afresh for every connection. */
  context: () => unknown;
  methods: BridgeMethods;
  /** The page said "pronto". */
  onReady: () => void;
  /** The page connected again (it reloaded): the frame is not ready and takes new owners. */
  onReload: () => void;
  now?: () => number;
}

type Port = Pick<MessagePort, "postMessage" | "close"> & { onmessage: ((e: MessageEvent) => void) | null };

function asObject(v: unknown): Record<string, unknown> | null {
  return v !== null && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
}

export class PluginBridge {
  private port: Port | null = null;
  private lastConnect = -Infinity;
  private readonly now: () => number;

  constructor(private readonly o: PluginBridgeOptions) {
    this.now = o.now ?? (() => Date.now());
  }

  /** Every message the host window receives goes through here. */
  receiveFromWindow = (e: MessageEvent): void => {
    if (e.origin !== this.o.origin) return;
    const frameWindow = this.o.frameWindow();
    if (!frameWindow || e.source !== frameWindow) return;
    const m = asObject(e.data);
    if (!m || m["marca"] !== BRIDGE_MARK || m["tipo"] !== "conectar") return;
    if (this.port && this.now() - this.lastConnect < RECONNECT_MS) return;
    if (this.port) {
      this.port.onmessage = null;
      this.port.close();
      this.port = null;
      this.o.onReload();
    }
    const target = frameWindow as Window;
    if (typeof m["ponte"] !== "number" || Number.isNaN(m["ponte"]) || m["ponte"] > BRIDGE_VERSION) {
      target.postMessage(
        { "marca": BRIDGE_MARK, "tipo": "recusado", "erro": { "codigo": "ponte_incompativel", "mensagem": `o ZEL fala a ponte ${BRIDGE_VERSION}` } },
        this.o.origin,
      );
      return;
    }
    this.lastConnect = this.now();
    const channel = new MessageChannel();
    const port = channel.port1 as Port;
    port.onmessage = (ev) => void this.serve(port, ev.data);
    this.port = port;
    target.postMessage({ "marca": BRIDGE_MARK, "tipo": "conectado", "contexto": this.o.context() }, this.o.origin, [channel.port2]);
  };

  /** Whether a page is connected now. */
  get connected(): boolean {
    return this.port !== null;
  }

  /** An event to the connected page (lost when none is). */
  sendEvent(event: string, data: unknown): void {
    this.port?.postMessage({ "tipo": "evento", "evento": event, "dados": data });
  }

  /** Closes the channel; the frame is going away. */
  close(): void {
    if (!this.port) return;
    this.port.onmessage = null;
    this.port.close();
    this.port = null;
  }

  private async serve(port: Port, data: unknown): Promise<void> {
    const m = asObject(data);
    if (!m || m["tipo"] !== "pedido" || typeof m.id !== "number") return;
    const id = m.id;
    const reply = (answer: Record<string, unknown>) => {
      if (this.port === port) port.postMessage({ "tipo": "resposta", id, ...answer });
    };
    try {
      const value = await this.run(m["metodo"], m.params === undefined ? null : m.params);
      reply({ ok: true, "valor": value === undefined ? null : value });
    } catch (e) {
      const error =
        e instanceof BridgeError
          ? { "codigo": e.code, "mensagem": e.detail }
          : { "codigo": "interno", "mensagem": e instanceof Error ? e.message : String(e) };
      reply({ ok: false, "erro": error });
    }
  }

  private async run(method: unknown, params: unknown): Promise<unknown> {
    if (typeof method !== "string") throw new BridgeError("parametro_invalido", "metodo");
    if (method === "pronto") {
      this.o.onReady();
      return null;
    }
    const dot = method.indexOf(".");
    const capability = `${dot < 0 ? method : method.slice(0, dot)}.v1`;
    const { capabilities, methods } = this.o.methods;
    if (!capabilities.includes(capability)) throw new BridgeError("sem_capacidade", capability);
    if (!Object.prototype.hasOwnProperty.call(methods, method)) throw new BridgeError("sem_capacidade", method);
    return methods[method](params);
  }
}

// ---- owners: the engine and AI channels of one frame ----

/** An engine or AI event of some owner, as the core sends it. */
export type OwnerNotice = PluginEngineNotice | PluginAiNotice;

/** Events that end their channel. */
const CHANNEL_ENDS = new Set(["motor.fechou", "ia.fim", "ia.erro"]);

export interface OwnerTrackerOptions {
  /** Hands one event to the page. */
  deliver: (event: string, data: unknown) => void;
  /** Closes everything of an owner that is replaced (its failure is ignored). */
  closeAll: (dono: string) => Promise<unknown>;
  newId?: () => string;
  /** Runs a function in a later turn of the event loop. */
  later?: (f: () => void) => void;
}

function channelOf(data: unknown): string | null {
  const d = asObject(data);
  const channel = d?.["canal"];
  return typeof channel === "string" ? channel : null;
}

/**
 * One owner id (the `dono` of the engine or AI commands a frame causes) with its channels:
 * events of a channel wait until the frame has heard the channel's id, then flow in order.
 */
export class OwnerTracker {
  private current: string;
  private released = new Set<string>();
  /** Channels that ended: their stragglers are dropped rather than held forever. */
  private ended = new Set<string>();
  private queues = new Map<string, unknown[][]>();
  private readonly newId: () => string;
  private readonly later: (f: () => void) => void;

  constructor(private readonly o: OwnerTrackerOptions) {
    this.newId = o.newId ?? (() => crypto.randomUUID());
    this.later = o.later ?? ((f) => void setTimeout(f, 0));
    this.current = this.newId();
  }

  get id(): string {
    return this.current;
  }

  receive(notice: OwnerNotice): void {
    if (notice.dono !== this.current) return;
    if (notice.evento === "motor.baixando") {
      this.o.deliver(notice.evento, notice.dados);
      return;
    }
    const channel = channelOf(notice.dados);
    if (channel === null || this.ended.has(channel)) return;
    if (this.released.has(channel)) {
      this.deliver(channel, notice.evento, notice.dados);
      return;
    }
    const queue = this.queues.get(channel) ?? [];
    queue.push([notice.evento, notice.dados]);
    this.queues.set(channel, queue);
  }

  /** The page has the channel's id now: its waiting events follow, in a later turn. */
  release(dono: string, channel: string): void {
    this.later(() => {
      if (dono !== this.current) return;
      const queue = this.queues.get(channel) ?? [];
      this.queues.delete(channel);
      this.released.add(channel);
      for (const [event, data] of queue) {
        if (!this.released.has(channel)) break;
        this.deliver(channel, event as string, data);
      }
    });
  }

  /** A new owner id; everything of the old one is closed. */
  renew(): void {
    const old = this.current;
    this.current = this.newId();
    this.released = new Set();
    this.ended = new Set();
    this.queues = new Map();
    void this.o.closeAll(old).catch(() => undefined);
  }

  private deliver(channel: string, event: string, data: unknown): void {
    this.o.deliver(event, data);
    if (CHANNEL_ENDS.has(event)) {
      this.released.delete(channel);
      this.ended.add(channel);
    }
  }
}
