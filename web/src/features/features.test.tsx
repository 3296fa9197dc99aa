import * as Tooltip from "@radix-ui/react-tooltip";
import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { AuthProvider } from "../auth/AuthProvider";
import type { JsonValue } from "../generated/commands";
import { AccountMenu } from "../shell/AccountMenu";
import { answer, callsOf, fail, settled } from "../test/fakeBridge";
import { canUse, fetchFeatures, fetchPhoto, resetFeatures, useFeatures } from "./useFeatures";

async function settle() {
  await act(async () => {
    await settled();
  });
}

function Probe({ name }: { name: string }) {
  const { features, can } = useFeatures();
  return (
    <output data-testid={name}>
      {features === undefined ? "pending" : ["meeting", "board", "meeting.copilot"].filter(can).join(",")}
    </output>
  );
}

beforeEach(() => resetFeatures());

describe("feature check", () => {
  const every = "meeting,board,meeting.copilot";
  // The reply as the server sent it.
  it.each<[string, JsonValue, string]>([
    ["only meeting", { name: "Ana", email: "ana@zel.app", features: ["meeting"], cargo: "Gerente" }, "meeting"],
    ["an empty list", { features: [] }, ""],
    ["no list", { name: "Ana" }, every],
    ["a list that is no list", { features: "board" }, every],
    ["a text", "texto", every],
    ["null", null, every],
  ])("a reply with %s allows %j", async (_name, reply, allowed) => {
    answer("whoami", reply);
    render(<Probe name="a" />);
    await settle();
    expect(screen.getByTestId("a")).toHaveTextContent(allowed === "" ? /^$/ : allowed);
  });

  it.each<[JsonValue, string | null]>([
    [{ photo: "https://x/a.png", foto: "data:image/png;base64,AA" }, "https://x/a.png"],
    [{ photo: null, foto: "data:image/png;base64,AA", picture: "https://x/b.png" }, "data:image/png;base64,AA"],
    [{ foto: 1, picture: "https://x/b.png" }, "https://x/b.png"],
    [{ name: "Ana" }, null],
    [[1, 2], null],
  ])("the picture of %j is %j", async (reply, photo) => {
    answer("whoami", reply);
    await expect(fetchPhoto()).resolves.toBe(photo);
  });

  it("every screen of the page shares one whoami answer; a failure allows everything", async () => {
    fail("whoami", "backend");
    render(
      <>
        <Probe name="a" />
        <Probe name="b" />
      </>,
    );
    expect(screen.getByTestId("a")).toHaveTextContent("pending");
    await settle();
    render(<Probe name="c" />);
    await settle();
    for (const id of ["a", "b", "c"]) expect(screen.getByTestId(id)).toHaveTextContent("meeting,board,meeting.copilot");
    expect(callsOf("whoami")).toHaveLength(1);
    await expect(fetchFeatures()).resolves.toBeNull();
    expect(canUse(undefined, "board")).toBe(true);
    expect(canUse(["meeting"], "meeting.copilot")).toBe(false);
  });
});

describe("connection indicator", () => {
  async function renderMenu() {
    answer("current_session", { name: "Ana Souza", email: "ana.souza@zel.app" });
    answer("app_version", "1.0.27");
    render(
      <Tooltip.Provider>
        <AuthProvider>
          <AccountMenu recording={false} />
        </AuthProvider>
      </Tooltip.Provider>,
    );
    await settle();
  }

  it.each([
    ["a reply without features", "online", () => answer("whoami", {}), "Connected", "Server recognized you"],
    ["a refusal", "offline", () => fail("whoami", "backend"), "Offline", "Server didn't respond"],
    ["no network", "offline", () => fail("whoami", "network"), "Offline", "Server didn't respond"],
  ])("after %s shows %s", async (_name, status, script, label, tooltip) => {
    script();
    await renderMenu();
    expect(screen.getByTestId("status-servidor")).toHaveAttribute("data-status", status);
    await userEvent.setup().click(screen.getByRole("button", { name: /^Account\b/ }));
    expect(screen.getByText(label).parentElement).toHaveAttribute("title", tooltip);
  });

  it("is grey and says Connecting… while the server has not answered", async () => {
    answer("whoami", () => new Promise(() => undefined));
    await renderMenu();
    expect(screen.getByTestId("status-servidor")).toHaveAttribute("data-status", "connecting");
    await userEvent.setup().click(screen.getByRole("button", { name: /^Account\b/ }));
    expect(screen.getByText("Connecting…").parentElement).not.toHaveAttribute("title");
  });
});
