// The interface's one way to the core: `invoke(name, args)` and `listen(event, handler)`,
// with the same promise and event semantics in both window shells.
//  - Desktop windows: the shell puts `window.__ZEL_SHELL__` into the top frame of its own
//    pages ({label, send, subscribe}); frames travel through it.
//  - Headless: the page was opened as "/?k=<secret>&w=<label>" and talks over the WebSocket
//    "/ipc?k=<secret>&w=<label>&m=1" of the same origin; "m=1" lets the core write several
//    frames in one message, a line each.
import { Bridge, type CoreEvent, type EventHandler, type Transport, type UnlistenFn } from "./bridgeCore";

export type { CoreEvent, EventHandler, UnlistenFn };

interface DesktopShell {
  readonly label: string;
  send(frame: string): void;
  subscribe(receiver: (frame: string) => void): () => void;
}

declare global {
  interface Window {
    __ZEL_SHELL__?: DesktopShell;
  }
}

const LOST = "conexão com o app caiu";
const RECONNECT_MS = 1000;

function desktopBridge(shell: DesktopShell): Bridge {
  const bridge = new Bridge(shell.label, { send: (frame) => shell.send(frame) });
  shell.subscribe((frame) => bridge.receive(frame));
  return bridge;
}

// Frames wait in a queue while the socket (re)connects; a lost socket fails the calls in
// flight and is opened again.
function headlessBridge(secret: string, label: string): Bridge {
  const scheme = location.protocol === "https:" ? "wss:" : "ws:";
  const address = `${scheme}//${location.host}/ipc?k=${encodeURIComponent(secret)}&w=${encodeURIComponent(label)}&m=1`;
  let socket: WebSocket | null = null;
  let queue: string[] = [];
  let reconnecting = false;
  const transport: Transport = {
    send(frame) {
      if (socket && socket.readyState === WebSocket.OPEN) socket.send(frame);
      else queue.push(frame);
    },
  };
  const bridge = new Bridge(label, transport);
  const connect = () => {
    const ws = new WebSocket(address);
    socket = ws;
    let opened = false;
    ws.onopen = () => {
      const waiting = queue;
      queue = [];
      for (const frame of waiting) ws.send(frame);
      // A new connection is a new page to the core: it follows nothing until told again.
      if (reconnecting) bridge.resubscribe();
      opened = true;
      reconnecting = false;
    };
    ws.onmessage = (message) => {
      if (typeof message.data === "string") bridge.receive(message.data);
    };
    ws.onclose = () => {
      if (socket !== ws) return;
      socket = null;
      queue = [];
      bridge.disconnected(LOST);
      reconnecting = reconnecting || opened;
      setTimeout(connect, RECONNECT_MS);
    };
  };
  connect();
  return bridge;
}

function makeBridge(): Bridge {
  if (typeof window === "undefined") return new Bridge("main", null);
  if (window.__ZEL_SHELL__) return desktopBridge(window.__ZEL_SHELL__);
  const params = new URLSearchParams(window.location.search);
  const secret = params.get("k");
  const label = params.get("w") || "main";
  if (secret && window.top === window) return headlessBridge(secret, label);
  return new Bridge(label, null);
}

let bridge: Bridge | null = null;
function current(): Bridge {
  bridge ??= makeBridge();
  return bridge;
}

/** Calls a core command. Resolves with its JSON result (null when it has none); rejects with
 * the command's error value (usually a short code text) or the dispatcher's argument error. */
export function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return current().invoke<T>(command, args);
}

/** Follows a core event; the handler receives `{event, payload}`. Resolves with the function
 * that ends the subscription. */
export function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  return current().listen<T>(event, handler);
}

/** Calls `watcher` each time the channel to the core comes back after it was lost; answers
 * the function that stops watching. */
export function onReconnected(watcher: () => void): UnlistenFn {
  return current().onReconnected(watcher);
}

/** Sends an event to every window of the interface. */
export function emit(event: string, payload: unknown = null): Promise<void> {
  return current().invoke<void>("plugin:event|emit", { event, payload });
}

/** Sends an event to the window with this label only. */
export function emitTo(label: string, event: string, payload: unknown = null): Promise<void> {
  return current().invoke<void>("plugin:event|emit_to", { target: label, event, payload });
}

/** The label of this page's window ("main", "buddy", "invite", "copilot-toasts"). */
export function windowLabel(): string {
  return current().label;
}
