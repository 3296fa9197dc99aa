import * as Tooltip from "@radix-ui/react-tooltip";
import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { ThemeMenu } from "../prefs/ThemeMenu";
import { ThemeProvider } from "../prefs/theme";
import { settled } from "../test/fakeBridge";

async function renderMenu() {
  render(
    <ThemeProvider>
      <Tooltip.Provider delayDuration={0}>
        <button type="button">before</button>
        <ThemeMenu />
      </Tooltip.Provider>
    </ThemeProvider>,
  );
}

const card = () => screen.queryByTestId("cartao-flutuante");
const trigger = () => screen.getByRole("button", { name: "Theme" });

async function settle() {
  await act(async () => {
    await settled();
  });
}

describe("hover cards", () => {
  it("open when the keyboard brings focus to the trigger", async () => {
    const user = userEvent.setup();
    await renderMenu();
    await user.tab();
    await user.tab();
    expect(trigger()).toHaveFocus();
    await settle();
    expect(card()).not.toBeNull();
  });

  it("stay shut when a menu chosen by pointer hands focus back to its trigger", async () => {
    const user = userEvent.setup();
    await renderMenu();
    await user.click(trigger());
    await user.click(screen.getByRole("menuitemcheckbox", { name: "Dark" }));
    await settle();
    expect(trigger()).toHaveFocus();
    expect(card()).toBeNull();
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
  });

  it("stay shut when Escape closes the menu and focus returns to the trigger", async () => {
    const user = userEvent.setup();
    await renderMenu();
    await user.tab();
    await user.tab();
    await user.keyboard("{Enter}");
    expect(screen.getByRole("menu")).toBeInTheDocument();
    await user.keyboard("{Escape}");
    await settle();
    expect(trigger()).toHaveFocus();
    expect(card()).toBeNull();
  });
});
