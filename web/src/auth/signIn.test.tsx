import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import i18n from "i18next";
import { resetFeatures } from "../features/useFeatures";
import { ThemeProvider } from "../prefs/theme";
import { AppView } from "../shell/AppView";
import { RouterProvider } from "../shell/router";
import { answer, emit, fail, settled } from "../test/fakeBridge";
import { AuthProvider, useAuth } from "./AuthProvider";
import { LINES, POINTS, positions } from "./Constellation";

async function settle() {
  await act(async () => {
    await settled();
  });
}

function shellAnswers() {
  answer("app_version", "1.0.27");
  answer("buddy_enabled", false);
  answer("transcription_state", { recording: false, meetingId: null });
  answer("plugins_list", []);
  answer("whoami", {});
  for (const c of ["sync_workspace", "sync_meeting_types", "sync_groups", "sync_rooms_now"]) answer(c, null);
}

function SignOutProbe() {
  const { logout, status } = useAuth();
  return (
    <button type="button" data-status={status} onClick={() => void logout()}>
      probe-logout
    </button>
  );
}

async function renderApp() {
  render(
    <ThemeProvider>
      <AuthProvider>
        <RouterProvider>
          <AppView />
          <SignOutProbe />
        </RouterProvider>
      </AuthProvider>
    </ThemeProvider>,
  );
  await settle();
}

const signInButton = () => screen.getByRole("button", { name: /Entrar com a Microsoft|Conectando…/ });
const notice = () => screen.getByTestId("aviso-login");

beforeAll(() => i18n.changeLanguage("pt"));
afterAll(() => i18n.changeLanguage("en"));
beforeEach(() => {
  resetFeatures();
  shellAnswers();
});

describe("sign-in screen", () => {
  it("with no stored session shows the welcome card without any error", async () => {
    answer("current_session", null);
    await renderApp();
    expect(screen.getByRole("heading", { name: "Bem-vindo ao ZEL" })).toBeInTheDocument();
    expect(screen.getByText("conta corporativa").tagName).toBe("STRONG");
    expect(signInButton()).toBeEnabled();
    expect(notice()).toBeEmptyDOMElement();
    expect(screen.getByText("Acesso restrito a contas @zel.app.")).toBeInTheDocument();
  });

  it("the sign-in button is the first Tab stop; the header follows and the window's buttons never take focus", async () => {
    answer("current_session", null);
    await renderApp();
    const user = userEvent.setup();
    await user.tab();
    expect(signInButton()).toHaveFocus();
    await user.tab();
    expect(screen.getByRole("button", { name: "Idioma" })).toHaveFocus();
    await user.tab();
    expect(screen.getByRole("button", { name: "Tema" })).toHaveFocus();
    // The text size waits for the main shell; the window's buttons stay out of the cycle.
    expect(screen.queryByRole("group", { name: "Tamanho do texto" })).toBeNull();
    await user.tab();
    expect(screen.getByRole("button", { name: "probe-logout" })).toHaveFocus();
  });

  it("while the stored session is being read only the product mark shows", async () => {
    answer("current_session", () => new Promise(() => undefined));
    await renderApp();
    expect(screen.getByTestId("carregando")).toBeInTheDocument();
    expect(screen.queryByRole("heading")).toBeNull();
  });

  it.each([
    ["domain_not_allowed", "Esta conta não é da Velmora. Use seu e-mail @zel.app."],
    ["denied", "Login cancelado."],
    ["codigo_sem_texto", "Algo deu errado no login. Tente de novo."],
    [{ message: "not a text" }, "Algo deu errado no login. Tente de novo."],
  ])("a sign-in failing with %j shows its text under the button and can be tried again", async (code, text) => {
    const user = userEvent.setup();
    fail("current_session", "keychain");
    fail("login_microsoft", code);
    await renderApp();
    expect(notice()).toBeEmptyDOMElement();
    await user.click(signInButton());
    await settle();
    expect(notice()).toHaveTextContent(text);
    expect(notice().firstElementChild).toHaveClass("text-destructive");
    expect(signInButton()).toHaveTextContent("Entrar com a Microsoft");
    expect(signInButton()).toBeEnabled();
  });

  it("while signing in the button reads Conectando… and is disabled; the session opens the shell", async () => {
    const user = userEvent.setup();
    answer("current_session", null);
    let finish: (s: unknown) => void = () => undefined;
    answer("login_microsoft", () => new Promise((resolve) => (finish = resolve)));
    await renderApp();
    await user.click(signInButton());
    expect(signInButton()).toHaveTextContent("Conectando…");
    expect(signInButton()).toBeDisabled();
    await act(async () => finish({ name: "Ana Souza", email: "ana.souza@zel.app" }));
    await settle();
    expect(screen.getByTestId("barra-dos-modulos")).toBeInTheDocument();
  });

  it("an expired session sends an open shell back to sign-in with the expired text", async () => {
    answer("current_session", { name: "Ana Souza", email: "ana.souza@zel.app" });
    await renderApp();
    expect(screen.getByTestId("barra-dos-modulos")).toBeInTheDocument();
    await act(() => emit("auth:session-expired", null));
    expect(screen.queryByTestId("barra-dos-modulos")).toBeNull();
    expect(notice()).toHaveTextContent("Sua sessão expirou. Entre novamente.");
    expect(notice().firstElementChild).toHaveClass("text-muted-foreground");
  });

  it("logout returns to sign-in even when the core's logout fails", async () => {
    const user = userEvent.setup();
    answer("current_session", { name: "Ana Souza", email: "ana.souza@zel.app" });
    fail("logout", "keychain");
    await renderApp();
    await user.click(screen.getByRole("button", { name: "probe-logout" }));
    await settle();
    expect(screen.getByRole("button", { name: "probe-logout" })).toHaveAttribute("data-status", "anonymous");
    expect(screen.getByRole("heading", { name: "Bem-vindo ao ZEL" })).toBeInTheDocument();
    expect(notice()).toBeEmptyDOMElement();
  });

  it("useAuth outside its provider names the mistake", () => {
    const Orphan = () => {
      useAuth();
      return null;
    };
    const quiet = vi.spyOn(console, "error").mockImplementation(() => undefined);
    expect(() => render(<Orphan />)).toThrow("useAuth precisa estar dentro de <AuthProvider>");
    quiet.mockRestore();
  });
});

describe("constellation", () => {
  it("draws 14 points at rest at t = 0 and moves them along their orbits", () => {
    expect(POINTS).toHaveLength(14);
    expect(LINES).toHaveLength(7);
    const rest = positions(0);
    // point 1: (300 + cos(1.1)·13, 40 + sin(1.1)·13·0.7)
    expect(rest[1][0]).toBeCloseTo(300 + Math.cos(1.1) * 13, 6);
    expect(rest[1][1]).toBeCloseTo(40 + Math.sin(1.1) * 13 * 0.7, 6);
    // a full period later a point is back where it was
    expect(positions(19)[0][0]).toBeCloseTo(rest[0][0], 6);
    expect(positions(5)[0][0]).not.toBeCloseTo(rest[0][0], 1);
  });
});
