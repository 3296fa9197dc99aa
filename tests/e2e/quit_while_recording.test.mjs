// Quitting during a live recording (the real program in its headless shell, the fake backend's
// room and a private PulseAudio daemon): the program is ended by the system (SIGTERM) right
// after the room wrote a segment, before the program could say it heard it. It ends with status
// 0, promptly, in order (its log says every task ended and no thread of its own was left), the
// database is closed (no write-ahead log left beside it), and started again on the same data it
// has that last segment.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules).
import { existsSync, readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { Channel } from "./channel.mjs";
import { runWithPulse } from "./pulse.mjs";
import { check, hangLimit, launchProgram, startBackend, until } from "./support.mjs";

// Generous: the end takes a fraction of a second; a loaded machine must not fail this.
const END_LIMIT_MS = 30000;

function logText(dataDir) {
  const dir = path.join(dataDir, "logs");
  if (!existsSync(dir)) return "";
  return readdirSync(dir)
    .map((name) => readFileSync(path.join(dir, name), "utf8"))
    .join("");
}

await runWithPulse(async (pulse, channels) => {
  const backendUrl = await startBackend("sair-gravando");
  const appEnv = { ...pulse.env, ZEL_LOG: "info" };
  const first = await launchProgram("sair-gravando", backendUrl, appEnv);
  const channel = await Channel.open(first.url);
  channels.push(channel);
  await channel.follow("transcription:segment");
  await channel.call("login_microsoft", {}, 60000);
  await until("a sessão", async () => (await channel.call("current_session")) !== null);
  const meeting = await channel.call("create_meeting", { nova: { title: `Sair gravando ${Date.now()}` } });
  const state = await channel.call("start_transcription", { meetingId: meeting.id, language: "pt" }, 60000);
  check(state.recording === true, `start_transcription: ${JSON.stringify(state)}`);

  // A phrase into the call; as soon as the room has written its segment, the system asks the
  // program to end.
  await pulse.say("Bom dia a todos, vamos começar a reunião de hoje.");
  const rooms = async () => (await fetch(`${backendUrl}/__fake/rooms/audio`)).json();
  await until("o trecho escrito pela sala", async () => (await rooms()).some((r) => r.segmentsSent >= 1), 20000);
  const exited = new Promise((resolve) => first.child.on("exit", (code, signal) => resolve({ code, signal })));
  const asked = Date.now();
  first.child.kill("SIGTERM");
  const timer = new Promise((resolve) => setTimeout(() => resolve(null), hangLimit(END_LIMIT_MS)));
  const end = await Promise.race([exited, timer]);
  const tookMs = Date.now() - asked;
  check(end !== null, `o programa não terminou em ${hangLimit(END_LIMIT_MS)} ms`);
  check(end.code === 0 && end.signal === null, `o programa terminou com ${JSON.stringify(end)}`);

  const log = logText(first.dataDir);
  check(!log.includes("tarefas não terminaram a tempo"), "tarefas ficaram rodando no encerramento");
  const last = log.split("\n").filter((l) => l.includes("aplicativo encerrado"));
  check(last.length === 1, `o registro do encerramento: ${JSON.stringify(last)}`);
  check(/ threads=0( |$)/.test(last[0]), `threads que sobraram: ${last[0]}`);
  check(!existsSync(path.join(first.dataDir, "zel.db-wal")), "o banco ficou com o log de escrita (não foi fechado)");
  check(existsSync(path.join(first.dataDir, "zel.db")), "o banco sumiu");

  // The same data, in a new run: the segment the room wrote before the end is there.
  const again = await launchProgram("sair-gravando", backendUrl, appEnv, undefined, first.dataHome);
  const reopened = await Channel.open(again.url);
  channels.push(reopened);
  const transcript = await reopened.call("list_transcript", { meetingId: meeting.id });
  check(
    transcript.some((s) => s.text === "Bom dia a todos, vamos começar."),
    `o último trecho não ficou guardado: ${JSON.stringify(transcript)}`,
  );
  console.log(`ok: encerrado em ${tookMs} ms com status 0, ${transcript.length} trecho(s) guardado(s)`);
});
