import { serverStatus, trackServer, type ServerStatus } from "./connection";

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
