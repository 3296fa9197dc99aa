import { Bridge } from "./bridgeCore";

// A channel whose core answers the event service at once (as the shells do).
function wired() {
  const sent: Array<{ id: number; cmd: string; args: unknown }> = [];
  const bridge: Bridge = new Bridge("main", {
    send: (frame) => {
      const f = JSON.parse(frame);
      if (String(f.cmd).startsWith("plugin:event|")) queueMicrotask(() => bridge.receive(JSON.stringify({ id: f.id, ok: null })));
      else sent.push(f);
    },
  });
  return { bridge, sent };
}

describe("Bridge", () => {
  it("matches answers to their calls by id, in whatever order they come", async () => {
    const { bridge, sent } = wired();
    const first = bridge.invoke("app_version");
    const second = bridge.invoke("meeting_get", { id: "m1" });
    const third = bridge.invoke("stop_transcription");
    expect(sent).toEqual([
      { id: 1, cmd: "app_version", args: {} },
      { id: 2, cmd: "meeting_get", args: { id: "m1" } },
      { id: 3, cmd: "stop_transcription", args: {} },
    ]);
    bridge.receive(JSON.stringify({ id: 2, err: "not_found" }));
    bridge.receive(JSON.stringify({ id: 1, ok: "1.0.27" }));
    bridge.receive(JSON.stringify({ id: 3, ok: null }));
    await expect(first).resolves.toBe("1.0.27");
    await expect(second).rejects.toBe("not_found");
    await expect(third).resolves.toBeNull();
  });

  it("ignores answers nobody waits for and frames it cannot read", async () => {
    const { bridge } = wired();
    const call = bridge.invoke("app_version");
    for (const junk of ["not json", "42", "null", '{"id": 99, "ok": 1}', '{"id": "1", "ok": 1}'])
      bridge.receive(junk);
    bridge.receive('{"id": 1, "ok": "v"}');
    bridge.receive('{"id": 1, "ok": "again"}');
    await expect(call).resolves.toBe("v");
  });

  it("delivers events to the listeners of their name until they stop listening", async () => {
    const { bridge } = wired();
    const seen: unknown[] = [];
    const stop = await bridge.listen("meetings:changed", (e) => seen.push(e));
    await bridge.listen("other", () => seen.push("wrong"));
    bridge.receive(JSON.stringify({ event: "meetings:changed", payload: { id: 1 } }));
    stop();
    bridge.receive(JSON.stringify({ event: "meetings:changed", payload: { id: 2 } }));
    expect(seen).toEqual([{ event: "meetings:changed", payload: { id: 1 } }]);
  });

  it("takes a message of several frames, a line each, in their order; an unreadable one spoils no other", async () => {
    const { bridge, sent } = wired();
    const seen: unknown[] = [];
    await bridge.listen("plugin-motor", (e) => seen.push(e.payload));
    const call = bridge.invoke("app_version");
    const lines = ["um", "dois", "três"].map((linha) =>
      JSON.stringify({ event: "plugin-motor", payload: { evento: "motor.linha", dados: { canal: "c", linha } } }),
    );
    bridge.receive([lines[0], "not json", JSON.stringify({ id: sent[0].id, ok: "v" }), lines[1], lines[2]].join("\n"));
    expect(seen.map((p) => (p as { dados: { linha: string } }).dados.linha)).toEqual(["um", "dois", "três"]);
    await expect(call).resolves.toBe("v");
  });

  it("tells the core which events the page follows, once per event", async () => {
    const frames: Array<{ cmd: string; args: unknown }> = [];
    const bridge: Bridge = new Bridge("main", {
      send: (frame) => {
        const f = JSON.parse(frame);
        frames.push({ cmd: f.cmd, args: f.args });
        queueMicrotask(() => bridge.receive(JSON.stringify({ id: f.id, ok: null })));
      },
    });
    const a = await bridge.listen("audio:level", () => {});
    const b = await bridge.listen("audio:level", () => {});
    a();
    a();
    expect(frames).toEqual([{ cmd: "plugin:event|listen", args: { event: "audio:level" } }]);
    b();
    expect(frames.at(-1)).toEqual({ cmd: "plugin:event|unlisten", args: { event: "audio:level" } });
    frames.length = 0;
    await bridge.listen("x", () => {});
    bridge.resubscribe();
    expect(frames.map((f) => f.args)).toEqual([{ event: "x" }, { event: "x" }]);
  });

  it("keeps delivering when one listener throws", async () => {
    const { bridge } = wired();
    const seen: unknown[] = [];
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    await bridge.listen("x", () => {
      throw new Error("boom");
    });
    await bridge.listen("x", (e) => seen.push(e.payload));
    bridge.receive('{"event": "x", "payload": 5}');
    expect(seen).toEqual([5]);
    error.mockRestore();
  });

  it("fails the calls in flight when the channel is lost, and rejects without a channel", async () => {
    const { bridge } = wired();
    const call = bridge.invoke("app_version");
    bridge.disconnected("conexão com o app caiu");
    await expect(call).rejects.toBe("conexão com o app caiu");
    await expect(new Bridge("main", null).invoke("app_version")).rejects.toBe("sem ponte com o app");
  });
});
