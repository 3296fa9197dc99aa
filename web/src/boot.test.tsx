import { act, render, screen } from "@testing-library/react";
import { windowView } from "./boot";
import { answer, settled } from "./test/fakeBridge";
import { ErrorBoundary } from "./shell/ErrorBoundary";

function Broken(): never {
  throw new Error("tela sem dados");
}

describe("window boot", () => {
  it("a failing view offers a reload in the interface's language and keeps the error for the log", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => undefined);
    render(
      <ErrorBoundary>
        <Broken />
      </ErrorBoundary>,
    );
    expect(screen.getByRole("alert")).toHaveTextContent("Something broke on this screen");
    expect(screen.getByRole("button", { name: "Reload" })).toBeInTheDocument();
    // What broke is logged, never shown.
    expect(screen.queryByText(/tela sem dados/)).toBeNull();
    expect(log.mock.calls.some((args) => args[0] === "[ui] render quebrou:" && String(args[1]).includes("tela sem dados"))).toBe(
      true,
    );
    log.mockRestore();
  });

  it.each(["copilot-toasts", "invite", "buddy"])("the %s window renders its own page without the app", async (label) => {
    const { container } = render(await windowView(label));
    expect(container.querySelector(`[data-window="${label}"]`)).not.toBeNull();
    expect(screen.queryByTestId("carregando")).toBeNull();
  });

  it("any other label renders the application, signing in first", async () => {
    answer("current_session", null);
    render(await windowView("visualizador-3"));
    expect(screen.getByTestId("carregando")).toBeInTheDocument();
    await act(async () => {
      await settled();
    });
    expect(screen.getByRole("button", { name: "Sign in with Microsoft" })).toBeInTheDocument();
  });
});
