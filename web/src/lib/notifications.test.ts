import { answer, callsOf, emit, fail } from "../test/fakeBridge";
import {
  forgetNativeAnswer,
  nativeNotifications,
  registerCategories,
  removeNotifications,
  showNotification,
  subscribeResponses,
} from "./notifications";

beforeEach(() => forgetNativeAnswer());

describe("the notification functions", () => {
  it("ask once whether native notifications are on; a failure counts as off", async () => {
    answer("notifications_native", true);
    expect(await nativeNotifications()).toBe(true);
    answer("notifications_native", false);
    expect(await nativeNotifications()).toBe(true);
    expect(callsOf("notifications_native")).toHaveLength(1);
    forgetNativeAnswer();
    fail("notifications_native", "interno");
    expect(await nativeNotifications()).toBe(false);
  });

  it("swallow every failure and send nothing to remove for an empty list", async () => {
    fail("notifications_show", "x");
    fail("notifications_categories", "x");
    fail("notifications_remove", "x");
    await showNotification({ id: "a", titulo: "t" });
    await registerCategories([]);
    await removeNotifications([]);
    await removeNotifications(["a"]);
    expect(callsOf("notifications_remove")).toEqual([{ command: "notifications_remove", args: { ids: ["a"] } }]);
  });

  it("hand over the responses waiting now and those announced later, until cancelled", async () => {
    answer("notification_responses", [{ id: "board:1", acao: "open" }]);
    const got: string[] = [];
    const stop = subscribeResponses({ so: "board:" }, (r) => got.push(`${r.id}/${r.acao}`));
    await Promise.resolve();
    await Promise.resolve();
    expect(got).toEqual(["board:1/open"]);
    expect(callsOf("notification_responses")[0].args).toEqual({ so: "board:", exceto: null });

    answer("notification_responses", [{ id: "board:2", acao: "dismiss" }]);
    await emit("notification:response", null);
    await Promise.resolve();
    await Promise.resolve();
    expect(got).toEqual(["board:1/open", "board:2/dismiss"]);

    stop();
    await emit("notification:response", null);
    await Promise.resolve();
    expect(got).toHaveLength(2);
  });
});
