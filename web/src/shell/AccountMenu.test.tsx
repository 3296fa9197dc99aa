import * as Tooltip from "@radix-ui/react-tooltip";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { AuthProvider } from "../auth/AuthProvider";
import { answer, calls, callsOf, fail, settled } from "../test/fakeBridge";
import { AccountMenu, initials } from "./AccountMenu";

async function renderMenu(recording: boolean) {
  answer("current_session", { name: "Ana Maria Souza", email: "ana@velmora.com" });
  answer("app_version", "1.0.27");
  answer("whoami", {});
  answer("logout", null);
  render(
    <Tooltip.Provider>
      <AuthProvider>
        <AccountMenu recording={recording} />
      </AuthProvider>
    </Tooltip.Provider>,
  );
  await act(async () => {
    await settled();
  });
}

describe("account menu", () => {
  it.each([
    ["Ana Maria Souza", "AS"],
    ["  ana  ", "A"],
    ["", "?"],
    [null, "?"],
  ])("initials of %j are %s", (name, expected) => {
    expect(initials(name)).toBe(expected);
  });

  it("turning the mascot on puts it back when the core refuses", async () => {
    answer("buddy_enabled", false);
    fail("buddy_set_enabled", "storage_query");
    await renderMenu(false);
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: /^Account\b/ }));
    expect(screen.getByText("v1.0.27")).toBeInTheDocument();
    expect(screen.getByText("Connected")).toBeInTheDocument();
    await user.click(screen.getByRole("menuitemcheckbox", { name: "Mascot when ZEL is out of view" }));
    expect(callsOf("buddy_set_enabled")).toEqual([{ command: "buddy_set_enabled", args: { enabled: true } }]);
    await user.click(screen.getByRole("button", { name: /^Account\b/ }));
    expect(screen.getByRole("menuitemcheckbox", { name: "Mascot when ZEL is out of view" })).toHaveAttribute(
      "aria-checked",
      "false",
    );
  });

  it("signing out while recording asks first, then stops the recording and signs out", async () => {
    answer("buddy_enabled", true);
    answer("stop_transcription", null);
    await renderMenu(true);
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: /^Account\b/ }));
    await user.click(screen.getByRole("menuitem", { name: "Sign out" }));
    expect(screen.getByRole("dialog", { name: "Sign out while recording?" })).toBeInTheDocument();
    expect(callsOf("logout")).toHaveLength(0);
    await user.click(screen.getByRole("button", { name: "Sign out" }));
    await waitFor(() => expect(callsOf("logout")).toHaveLength(1));
    const order = calls.map((c) => c.command).filter((c) => c === "stop_transcription" || c === "logout");
    expect(order).toEqual(["stop_transcription", "logout"]);
  });

  const CARD = { id: "u1", name: "Ana Maria Souza", email: "ana@velmora.com", image: "https://img.example/ana.png", active: true, jobTitle: null, sector: null, manager: null, projects: [] };

  it("shows the directory's picture of the user's address on the account button", async () => {
    answer("person_profile", CARD);
    await renderMenu(false);
    expect(callsOf("person_profile").map((c) => c.args)).toEqual([{ email: "ana@velmora.com" }]);
    const button = screen.getByRole("button", { name: /^Account\b/ });
    expect(button.querySelector("img")).toHaveAttribute("src", CARD.image);
    expect(button).not.toHaveTextContent("AS");
  });

  it.each([
    ["no card", () => answer("person_profile", null)],
    ["a card without a picture", () => answer("person_profile", { ...CARD, image: null })],
    ["no answer", () => fail("person_profile", "unknown")],
  ])("shows the initials for %s", async (_, script) => {
    script();
    await renderMenu(false);
    const button = screen.getByRole("button", { name: /^Account\b/ });
    expect(button.querySelector("img")).toBeNull();
    expect(button).toHaveTextContent("AS");
  });

  it("falls back to the initials when the picture cannot be shown", async () => {
    answer("person_profile", CARD);
    await renderMenu(false);
    fireEvent.error(screen.getByTestId("foto-conta"));
    expect(screen.queryByTestId("foto-conta")).toBeNull();
    expect(screen.getByRole("button", { name: /^Account\b/ })).toHaveTextContent("AS");
  });
});
