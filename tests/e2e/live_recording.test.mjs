// The live recording in the real program (headless shell) against the fake backend, its rooms and
// a private PulseAudio daemon, driven over the program's own page channel (no browser): sign in,
// create a meeting, start recording, speak a phrase into the call's sink and see the room's
// segment arrive ("transcription:segment" and list_transcript); the fake room drops the socket
// and the recording comes back and goes on; stop, and the session's last point says it ended.
// The room must have received audio frames of exactly rate/50 samples.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules).
import { createRequire } from "node:module";
import path from "node:path";
import { startPulse } from "./pulse.mjs";
import { check, startApp, stopAll, until } from "./support.mjs";

const SKIP = 77;
const require = createRequire(path.join(process.env.NODE_PATH ?? path.resolve("web/node_modules"), "noop.js"));
const WebSocketImpl = globalThis.WebSocket ?? require("undici").WebSocket;

/** One page channel to the core: calls, and the events it asked to follow. */
class Channel {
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
      const timer = setTimeout(() => reject(new Error(`${cmd}: sem resposta`)), timeoutMs);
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

let pulse;
let channel;
let failed = false;
let skipped = null;
try {
  pulse = startPulse();
  if (pulse.skip) {
    skipped = pulse.skip;
  } else {
    const { backendUrl, appUrl } = await startApp("gravacao-ao-vivo", [], pulse.env);
    const fake = async (method, route) => {
      const reply = await fetch(`${backendUrl}${route}`, { method });
      check(reply.ok, `${method} ${route}: ${reply.status}`);
      return reply.status === 204 ? null : reply.json();
    };
    channel = await Channel.open(appUrl);
    for (const event of ["transcription:segment", "transcription:state", "transcription:failed", "transcription:reconnected"])
      await channel.follow(event);

    // Signing in goes through the test browser.
    await channel.call("login_microsoft", {}, 60000);
    await until("a sessão", async () => (await channel.call("current_session")) !== null);

    const meeting = await channel.call("create_meeting", { nova: { title: `Gravação ao vivo ${Date.now()}` } });
    check(typeof meeting?.id === "string", `create_meeting: ${JSON.stringify(meeting)}`);

    const state = await channel.call("start_transcription", { meetingId: meeting.id, language: "pt" }, 60000);
    check(state.recording === true && state.meetingId === meeting.id, `start_transcription: ${JSON.stringify(state)}`);
    check(state.systemAudio === true, "o áudio da chamada ficou fora da gravação");

    const segmentsFor = () => channel.of("transcription:segment").filter((s) => s.meetingId === meeting.id);
    await pulse.say("Bom dia a todos, vamos começar a reunião de hoje.");
    await until("o primeiro trecho", () => segmentsFor().length >= 1, 20000);
    const first = segmentsFor()[0];
    check(first.source === "them" && first.text.length > 0 && first.isFinal === true, `trecho: ${JSON.stringify(first)}`);
    const transcript = await channel.call("list_transcript", { meetingId: meeting.id });
    check(
      transcript.some((s) => s.text === first.text),
      `list_transcript não tem o trecho: ${JSON.stringify(transcript)}`,
    );

    // The room drops the socket: the interface hears it at once, and the recording comes back.
    const dropped = await fake("POST", "/__fake/rooms/drop");
    check(dropped.dropped >= 1, "nenhuma conexão da sala para derrubar");
    await until("o aviso da queda", () => channel.of("transcription:failed").some((f) => f.reason === "sala_caiu"), 10000);
    await until("a volta para a sala", () => channel.of("transcription:reconnected").includes(meeting.id), 20000);
    const before = segmentsFor().length;
    await pulse.say("Depois da queda a gravação continua.");
    await until("um trecho depois da volta", () => segmentsFor().length > before, 20000);

    const rooms = await fake("GET", "/__fake/rooms/audio");
    const room = rooms.find((r) => r.connections >= 2);
    check(room, `nenhuma sala com duas conexões: ${JSON.stringify(rooms)}`);
    check(room.binaryFrames > 0, "a sala não recebeu áudio");
    check(
      room.frameBytes.length === 1 && room.frameBytes[0] === (room.rate / 50) * 2,
      `quadros de áudio com tamanhos ${JSON.stringify(room.frameBytes)} (taxa ${room.rate})`,
    );
    check(room.hintsFirst.every(Boolean), `uma conexão não começou pelas pistas: ${JSON.stringify(room.hintsFirst)}`);

    const stopped = await channel.call("stop_transcription");
    check(stopped.recording === false, `stop_transcription: ${JSON.stringify(stopped)}`);
    const points = await until("o ponto final da sessão", async () => {
      const all = await fake("GET", "/__fake/sessions");
      return all.length > 0 && all[all.length - 1].ended === true ? all : null;
    });
    check(points.every((p) => p.id === points[0].id), "os pontos da sessão mudaram de id");
    console.log(`ok: ${segmentsFor().length} trechos, ${room.binaryFrames} quadros, ${points.length} pontos de sessão`);
  }
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  channel?.close();
  await stopAll();
  if (pulse && !pulse.skip) pulse.stop();
}
if (skipped !== null) {
  console.log(`skipped: ${skipped}`);
  process.exit(SKIP);
}
process.exit(failed ? 1 : 0);
