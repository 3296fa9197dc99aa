import * as Tooltip from "@radix-ui/react-tooltip";
import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { AuthProvider } from "../auth/AuthProvider";
import type { Whoami } from "../generated/commands";
import { AccountMenu } from "../shell/AccountMenu";
import { answer, callsOf, fail } from "../test/fakeBridge";
import { canUse, fetchFeatures, resetFeatures, useFeatures } from "./useFeatures";

async function settle() {
  await act(async () => {
    await new Promise((r) => setTimeout(r, 0));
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
  const user = (features: string[] | null): Whoami => ({ name: "Ana", email: "ana@zel.app", features, photo: null });
  it.each([
    ["only meeting", user(["meeting"]), "meeting"],
    ["an empty list", user([]), ""],
    ["no list", user(null), "meeting,board,meeting.copilot"],
  ])("a reply with %s allows %j", async (_name, reply, allowed) => {
    answer("whoami", reply);
    render(<Probe name="a" />);
    await settle();
    expect(screen.getByTestId("a")).toHaveTextContent(allowed === "" ? /^$/ : allowed);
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
