// A page channel to the program's headless shell without a browser: calls by name, and the
// events it asked to follow.
import { createRequire } from "node:module";
import path from "node:path";
import { hangLimit } from "./hang_limit.mjs";

const require = createRequire(path.join(process.env.NODE_PATH ?? path.resolve("web/node_modules"), "noop.js"));
const WebSocketImpl = globalThis.WebSocket ?? require("undici").WebSocket;

/** One page channel to the core: calls, and the events it asked to follow. */
export class Channel {
  static open(appUrl) {
    const u = new URL(appUrl);
    const ws = new WebSocketImpl(`ws://${u.host}/ipc?k=${encodeURIComponent(u.searchParams.get("k"))}&w=main`);
    return new Promise((resolve, reject) => {
      ws.onopen = () => resolve(new Channel(ws));
      ws.onerror = () => reject(new Error("o canal da página não abriu"));
    });
  }
  constructor(ws) {
    this.ws = ws;
    this.next = 1;
    this.pending = new Map();
    this.events = [];
    ws.onmessage = (m) => {
      const frame = JSON.parse(typeof m.data === "string" ? m.data : m.data.toString());
      if ("event" in frame) {
        this.events.push(frame);
        return;
      }
      const done = this.pending.get(frame.id);
      if (!done) return;
      this.pending.delete(frame.id);
      done(frame);
    };
  }
  call(cmd, args = {}, timeoutMs = 30000) {
    const id = this.next++;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`${cmd}: sem resposta`)), hangLimit(timeoutMs));
      this.pending.set(id, (frame) => {
        clearTimeout(timer);
        if ("err" in frame) reject(new Error(`${cmd} falhou: ${JSON.stringify(frame.err)}`));
        else resolve(frame.ok);
      });
      this.ws.send(JSON.stringify({ id, cmd, args }));
    });
  }
  follow(event) {
    return this.call("plugin:event|listen", { event });
  }
  of(event) {
    return this.events.filter((e) => e.event === event).map((e) => e.payload);
  }
  close() {
    this.ws.close();
  }
}
