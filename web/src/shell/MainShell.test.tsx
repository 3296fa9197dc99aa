import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { AuthProvider } from "../auth/AuthProvider";
import { ThemeProvider } from "../prefs/theme";
import { resetFeatures } from "../features/useFeatures";
import { answer, callsOf, emit, fail, settled } from "../test/fakeBridge";
import { MainShell } from "./MainShell";
import { RouterProvider, useRouter } from "./router";
import { routeKey } from "./routes";
import { NARROW_QUERY } from "./useNarrow";

function RouteProbe() {
  const { route, activeModule } = useRouter();
  return <output data-testid="rota" data-modulo={activeModule}>{routeKey(route)}</output>;
}

function signedIn() {
  answer("current_session", { name: "Ana Maria Souza", email: "ana@velmora.com" });
  answer("app_version", "1.0.27");
  answer("buddy_enabled", false);
  answer("transcription_state", { recording: false, meetingId: null });
  answer("plugins_list", []);
  answer("chat_tree", { folders: [], chats: [] });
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
    await settled();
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
    // The meetings tree asks for the general groups too when it mounts.
    expect(callsOf("sync_groups")).toContainEqual({ command: "sync_groups", args: { projectId: null } });
    expect(callsOf("sync_groups").every((c) => c.args.projectId === null)).toBe(true);
    for (const c of ["sync_workspace", "sync_meeting_types", "sync_rooms_now"]) expect(callsOf(c)).toHaveLength(1);
    act(() => {
      void emit("live:open", "m42");
    });
    expect(screen.getByTestId("rota")).toHaveTextContent("meeting:m42");
  });

  it("Ctrl+B closes the sidebar and remembers it, unless the focused field took the key (bold in a note)", async () => {
    answer("whoami", { features: ["meeting"] });
    await renderShell();
    expect(screen.getByTestId("barra-lateral")).toBeInTheDocument();
    const field = document.createElement("div");
    document.body.append(field);
    field.addEventListener("keydown", (e) => e.preventDefault());
    fireEvent.keyDown(field, { key: "b", ctrlKey: true });
    field.remove();
    expect(screen.getByTestId("barra-lateral")).toBeInTheDocument();
    fireEvent.keyDown(window, { key: "B", ctrlKey: true });
    expect(screen.queryByTestId("barra-lateral")).toBeNull();
    expect(localStorage.getItem("zel.sidebar")).toBe("closed");
  });
});

describe("layout", () => {
  it("shows the sidebar with its search only for a module that has one; the header searches otherwise", async () => {
    answer("whoami", { features: ["meeting"] });
    answer("plugins_list", [{ id: "crm", url: "https://crm.example/", namePt: "Clientes", nameEn: "Clients" }]);
    await renderShell();
    const sidebar = screen.getByTestId("barra-lateral");
    expect(within(sidebar).getByRole("button", { name: /Search/ })).toBeInTheDocument();
    expect(within(screen.getByRole("banner")).queryByRole("button", { name: /Search/ })).toBeNull();
    fireEvent.keyDown(window, { key: "4", ctrlKey: true }); // a plug-in module has no sidebar
    expect(screen.getByTestId("rota")).toHaveAttribute("data-modulo", "plugin:crm");
    expect(screen.queryByTestId("barra-lateral")).toBeNull();
    expect(within(screen.getByRole("banner")).queryByRole("button", { name: /Expand sidebar/ })).toBeNull();
    expect(within(screen.getByRole("banner")).getByRole("button", { name: /Search/ })).toBeInTheDocument();
  });

  it("folds the sidebar away on a narrow page without forgetting it, and opens it on request", async () => {
    const wide = window.matchMedia;
    window.matchMedia = ((query: string) => ({ ...wide(query), matches: query === NARROW_QUERY })) as typeof window.matchMedia;
    try {
      answer("whoami", { features: ["meeting"] });
      await renderShell();
      expect(screen.queryByTestId("barra-lateral")).toBeNull();
      fireEvent.click(screen.getByRole("button", { name: /Expand sidebar/ }));
      expect(screen.getByTestId("barra-lateral")).toBeInTheDocument();
      expect(localStorage.getItem("zel.sidebar")).toBeNull();
    } finally {
      window.matchMedia = wide;
    }
  });

  it("keeps the window's own buttons out of the Tab cycle, with translated names", async () => {
    answer("whoami", { features: ["meeting"] });
    await renderShell();
    for (const name of ["Minimize", "Maximize", "Close"]) {
      expect(screen.getByRole("button", { name })).toHaveAttribute("tabindex", "-1");
    }
  });

  it("lands on the meetings home, with the meetings tree in the sidebar", async () => {
    answer("whoami", { features: ["meeting"] });
    answer("list_meeting_types", []);
    await renderShell();
    expect(within(screen.getByTestId("inicio-reunioes")).getByRole("button", { name: "New meeting" })).toBeInTheDocument();
    expect(within(screen.getByTestId("barra-lateral")).getByRole("tree", { name: "Meetings by client, project and group" })).toBeInTheDocument();
    fireEvent.click(within(screen.getByTestId("barra-lateral")).getByRole("button", { name: "Meeting types" }));
    expect(screen.getByTestId("rota")).toHaveTextContent("meetingTypes");
  });
});

describe("connection", () => {
  it("a request that finds no server turns the indicator offline with a quiet notice; a reply brings it back", async () => {
    // No server: every request the shell sends after sign-in fails.
    for (const c of ["whoami", "sync_workspace", "sync_meeting_types", "sync_groups", "sync_rooms_now"]) fail(c, "network");
    await renderShell();
    expect(screen.getByTestId("status-servidor")).toHaveAttribute("data-status", "offline");
    expect(screen.getByTestId("aviso-sem-conexao")).toHaveTextContent("Offline: the server isn't responding.");
    answer("whoami", { features: ["meeting"] });
    const probes = callsOf("whoami").length;
    await act(async () => {
      fireEvent.click(within(screen.getByTestId("aviso-sem-conexao")).getByRole("button", { name: "Try again" }));
      await settled();
    });
    expect(callsOf("whoami").length).toBe(probes + 1);
    expect(screen.getByTestId("status-servidor")).toHaveAttribute("data-status", "online");
    expect(screen.queryByTestId("aviso-sem-conexao")).toBeNull();
  });

  it("asks the server again when another module is shown, so a home with only local data shows the notice too", async () => {
    answer("whoami", { features: ["meeting"] });
    answer("notebook_tree", { folders: [], notes: [] });
    await renderShell();
    expect(screen.queryByTestId("aviso-sem-conexao")).toBeNull();
    // The server goes away while the user looks at the meetings home.
    fail("whoami", "network");
    const probes = callsOf("whoami").length;
    await act(async () => {
      fireEvent.click(within(screen.getByTestId("barra-dos-modulos")).getByRole("button", { name: /^Notes/ }));
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(callsOf("whoami").length).toBe(probes + 1);
    expect(screen.getByTestId("aviso-sem-conexao")).toBeInTheDocument();
    expect(screen.getByTestId("status-servidor")).toHaveAttribute("data-status", "offline");
  });
});

describe("pages loaded when opened", () => {
  it("a page whose code loads on demand still shows in the page area", async () => {
    answer("whoami", { features: ["meeting"] });
    answer("list_meeting_types", []);
    render(
      <ThemeProvider>
        <AuthProvider>
          <RouterProvider
            initial={{ activeModule: "meetings", stacks: { meetings: [{ kind: "nav", navId: "meetings" }, { kind: "meetingTypes" }] }, direction: "forward" }}
          >
            <MainShell />
          </RouterProvider>
        </AuthProvider>
      </ThemeProvider>,
    );
    await act(async () => undefined);
    expect(screen.getByTestId("tipos-de-reuniao")).toBeInTheDocument();
    expect(screen.queryByTestId("carregando-tela")).toBeNull();
  });
});
