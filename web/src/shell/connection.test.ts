// @vitest-environment jsdom
// The status rules are plain logic; the watch of a shown page needs its window and document.
import { OFFLINE_PROBE_MS, QUIET_PROBE_MS, resetServerStatus, serverStatus, trackServer, watchServer, type ServerStatus } from "./connection";

const settle = (p: Promise<unknown>) => p.catch(() => undefined);

describe("server status from command outcomes", () => {
  it.each<[string, () => Promise<unknown>, ServerStatus]>([
    ["a reply", () => Promise.resolve(null), "online"],
    ["no network", () => Promise.reject("network"), "offline"],
    ["no reply from the server", () => Promise.reject("fetch"), "offline"],
    ["sign-in configuration unreachable", () => Promise.reject("config"), "offline"],
    ["sync while offline", () => Promise.reject("sync_offline"), "offline"],
    ["the server's own refusal", () => Promise.reject("tipo_em_uso"), "online"],
    ["the server's 401", () => Promise.reject("unauthorized"), "online"],
    ["a local failure", () => Promise.reject("storage_query"), "connecting"],
    ["a dispatcher's message", () => Promise.reject("conexão com o app caiu"), "connecting"],
    ["a failure that is not a code", () => Promise.reject(new Error("x")), "connecting"],
  ])("after %s the status is %s", async (_what, call, expected) => {
    await settle(trackServer(call()));
    expect(serverStatus()).toBe(expected);
  });

  it("goes offline when a request finds no server and back when one succeeds", async () => {
    await settle(trackServer(Promise.resolve({})));
    expect(serverStatus()).toBe("online");
    await settle(trackServer(Promise.reject("network")));
    expect(serverStatus()).toBe("offline");
    // A local failure says nothing about the server.
    await settle(trackServer(Promise.reject("storage_query")));
    expect(serverStatus()).toBe("offline");
    await settle(trackServer(Promise.resolve([])));
    expect(serverStatus()).toBe("online");
  });

  it("a failed probe of who the user is counts as no server, whatever its code", async () => {
    await settle(trackServer(Promise.reject("backend"), true));
    expect(serverStatus()).toBe("offline");
  });

  it("passes the outcome on unchanged", async () => {
    await expect(trackServer(Promise.resolve(7))).resolves.toBe(7);
    await expect(trackServer(Promise.reject("fetch"))).rejects.toBe("fetch");
  });
});

describe("the watch of a shown page", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    resetServerStatus();
  });
  afterEach(() => vi.useRealTimers());

  /** A probe whose answers the test gives: "up" answers, "down" finds no server. */
  function scriptedProbe() {
    const calls: Array<(up: boolean) => void> = [];
    const probe = vi.fn(
      () =>
        new Promise((resolve, reject) => {
          calls.push((up) => (up ? resolve({}) : reject("network")));
        }),
    );
    const answer = async (up: boolean) => {
      calls.shift()?.(up);
      await vi.advanceTimersByTimeAsync(0);
    };
    return { probe, answer };
  }

  it("probes only after a quiet spell, notices a stopped server, probes faster until it is back", async () => {
    const { probe, answer } = scriptedProbe();
    const stop = watchServer(probe);
    await settle(trackServer(Promise.resolve({})));
    await vi.advanceTimersByTimeAsync(QUIET_PROBE_MS - 1000);
    // Requests that tell keep the probe away.
    await settle(trackServer(Promise.resolve({})));
    await vi.advanceTimersByTimeAsync(QUIET_PROBE_MS - 1000);
    expect(probe).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1000);
    expect(probe).toHaveBeenCalledTimes(1);
    // One at a time: an unanswered probe is not asked again.
    await vi.advanceTimersByTimeAsync(QUIET_PROBE_MS * 2);
    expect(probe).toHaveBeenCalledTimes(1);
    await answer(false);
    expect(serverStatus()).toBe("offline");
    await vi.advanceTimersByTimeAsync(OFFLINE_PROBE_MS);
    expect(probe).toHaveBeenCalledTimes(2);
    await answer(true);
    expect(serverStatus()).toBe("online");
    stop();
    await vi.advanceTimersByTimeAsync(QUIET_PROBE_MS * 3);
    expect(probe).toHaveBeenCalledTimes(2);
  });

  it("asks nothing while the page is hidden, and at once when the system's network changes", async () => {
    const { probe, answer } = scriptedProbe();
    const hidden = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    const stop = watchServer(probe);
    await vi.advanceTimersByTimeAsync(QUIET_PROBE_MS * 4);
    expect(probe).not.toHaveBeenCalled();
    window.dispatchEvent(new Event("offline"));
    expect(probe).toHaveBeenCalledTimes(1);
    await answer(false);
    expect(serverStatus()).toBe("offline");
    hidden.mockRestore();
    stop();
  });
});
