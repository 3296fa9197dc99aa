// The live recording in the real program (headless shell) against the fake backend, its rooms and
// a private PulseAudio daemon, driven over the program's own page channel (no browser): sign in,
// create a meeting, start recording, speak a phrase into the call's sink and see the room's
// segment arrive ("transcription:segment" and list_transcript); the fake room drops the socket
// and the recording comes back and goes on; stop, and the session's last point says it ended.
// The room must have received audio frames of exactly rate/50 samples.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules).
import { Channel } from "./channel.mjs";
import { runWithPulse } from "./pulse.mjs";
import { check, fakeControls, startApp, until } from "./support.mjs";

await runWithPulse(async (pulse, channels) => {
  const { backendUrl, appUrl } = await startApp("gravacao-ao-vivo", [], pulse.env);
  const fake = fakeControls(backendUrl);
  const channel = await Channel.open(appUrl);
  channels.push(channel);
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
});
