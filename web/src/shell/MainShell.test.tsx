import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { AuthProvider } from "../auth/AuthProvider";
import { ThemeProvider } from "../prefs/theme";
import { resetFeatures } from "../features/useFeatures";
import { answer, callsOf, emit, fail } from "../test/fakeBridge";
import { MainShell } from "./MainShell";
import { RouterProvider, useRouter } from "./router";
import { routeKey } from "./routes";

function RouteProbe() {
  const { route, modulo } = useRouter();
  return <output data-testid="rota" data-modulo={modulo}>{routeKey(route)}</output>;
}

function signedIn() {
  answer("current_session", { name: "Ana Maria Souza", email: "ana@velmora.com" });
  answer("app_version", "1.0.27");
  answer("buddy_enabled", false);
  answer("transcription_state", { recording: false, meetingId: null });
  answer("plugins_list", []);
  for (const c of ["sync_workspace", "sync_meeting_types", "sync_groups", "sync_rooms_now"]) answer(c, null);
}

async function renderShell() {
  render(
    <ThemeProvider>
      <AuthProvider>
        <RouterProvider>
          <MainShell />
          <RouteProbe />
        </RouterProvider>
      </AuthProvider>
    </ThemeProvider>,
  );
  await act(async () => {
    await new Promise((r) => setTimeout(r, 0));
  });
}

function railLabels() {
  const rail = screen.getByTestId("barra-dos-modulos");
  return within(rail)
    .getAllByRole("button")
    .map((b) => b.getAttribute("data-modulo"));
}

beforeEach(() => {
  resetFeatures();
  signedIn();
});

describe("module rail", () => {
  it.each([
    ["features without board", { features: ["meeting"] }, ["chat", "meetings", "notes"]],
    ["every feature", { features: ["meeting", "board"] }, ["chat", "meetings", "notes", "boards"]],
    ["no feature list", { email: "ana@velmora.com" }, ["chat", "meetings", "notes", "boards"]],
  ])("shows the modules for %s", async (_name, whoami, expected) => {
    answer("whoami", whoami);
    await renderShell();
    expect(railLabels()).toEqual(expected);
  });

  it("shows every module when the features query fails", async () => {
    fail("whoami", "network");
    await renderShell();
    expect(railLabels()).toEqual(["chat", "meetings", "notes", "boards"]);
  });

  it("falls back to the first module when the active one is gated away", async () => {
    answer("whoami", { features: ["board"] });
    await renderShell();
    expect(screen.getByTestId("rota")).toHaveAttribute("data-modulo", "chat");
    expect(railLabels()).toEqual(["chat", "notes", "boards"]);
  });

  it("shows placeholders until the features answer, as many as last time", async () => {
    localStorage.setItem("zel:barra:modulos", "6");
    answer("whoami", () => new Promise(() => undefined));
    await renderShell();
    expect(screen.getAllByTestId("barra-esqueleto")).toHaveLength(6);
  });

  it("adds plug-in modules after the built-in ones and reaches the fifth with Ctrl+5", async () => {
    answer("whoami", { features: ["meeting", "board"] });
    answer("plugins_list", [{ id: "crm", url: "https://crm.example/", namePt: "Clientes", nameEn: "Clients" }]);
    await renderShell();
    expect(railLabels()).toEqual(["chat", "meetings", "notes", "boards", "plugin:crm"]);
    expect(localStorage.getItem("zel:barra:modulos")).toBe("5");
    fireEvent.keyDown(window, { key: "5", ctrlKey: true });
    expect(screen.getByTestId("rota")).toHaveTextContent("plugin:crm");
  });

  it("Ctrl+5 does nothing with four modules", async () => {
    answer("whoami", { features: ["meeting", "board"] });
    await renderShell();
    fireEvent.keyDown(window, { key: "5", ctrlKey: true });
    expect(screen.getByTestId("rota")).toHaveTextContent("nav:meetings");
    fireEvent.keyDown(window, { key: "3", ctrlKey: true });
    expect(screen.getByTestId("rota")).toHaveTextContent("nav:notes");
  });
});

describe("session effects", () => {
  it("mirrors the workspace after sign-in and opens the meeting a live prompt asks for", async () => {
    answer("whoami", { features: ["meeting"] });
    await renderShell();
    expect(callsOf("sync_groups")).toEqual([{ command: "sync_groups", args: { projectId: null } }]);
    for (const c of ["sync_workspace", "sync_meeting_types", "sync_rooms_now"]) expect(callsOf(c)).toHaveLength(1);
    act(() => {
      void emit("live:open", "m42");
    });
    expect(screen.getByTestId("rota")).toHaveTextContent("meeting:m42");
  });

  it("Ctrl+B closes the sidebar and remembers it", async () => {
    answer("whoami", { features: [] });
    await renderShell();
    expect(screen.getByTestId("barra-lateral")).toBeInTheDocument();
    fireEvent.keyDown(window, { key: "B", ctrlKey: true });
    expect(screen.queryByTestId("barra-lateral")).toBeNull();
    expect(localStorage.getItem("zel.sidebar")).toBe("closed");
  });
});
