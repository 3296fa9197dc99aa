// The plug-in host in a page: the frame and its manifest, the spinner and error screens, the
// handshake through the real frame element, and the note picker.
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import i18n from "i18next";
import { useEffect } from "react";
import { AuthProvider } from "../auth/AuthProvider";
import { resetFeatures } from "../features/useFeatures";
import { ThemeProvider, useTheme } from "../prefs/theme";
import { RouterProvider, useRouter } from "../shell/router";
import { initialRouterState } from "../shell/routes";
import { answer, callsOf, fail, settled } from "../test/fakeBridge";
import { PluginHost } from "./PluginHost";
import { NotePicker } from "./NotePicker";

const SITE = "https://plugins.example.com";
const DEMO = { id: "demo", namePt: "Demonstração", nameEn: "Demo", url: `${SITE}/demo/`, position: 1, icon: null };
const OTHER = { id: "outro", namePt: "Outro", nameEn: "Other", url: "https://outro.example.com/", position: 2, icon: null };
/** A plug-in on the demo's own origin. */
const NEIGHBOUR = { id: "vizinho", namePt: "Vizinho", nameEn: "Neighbour", url: `${SITE}/vizinho/`, position: 3, icon: null };

let controls: { switchModule: (m: string) => void; setTheme: (t: "light" | "dark") => void } | null = null;
function Controls() {
  const { switchModule } = useRouter();
  const { setTheme } = useTheme();
  useEffect(() => {
    controls = { switchModule, setTheme };
  });
  return null;
}

beforeAll(() => i18n.changeLanguage("pt"));
afterAll(() => i18n.changeLanguage("en"));

beforeEach(() => {
  resetFeatures();
  answer("current_session", { name: "Ana Souza", email: "ana@velmora.com" });
  answer("app_version", "1.0.27");
  answer("whoami", { features: ["meeting"], photo: "http://inseguro.example.com/a.png" });
  answer("plugin:window|is_maximized", false);
  answer("plugins_list", [DEMO, OTHER]);
  answer("plugin_manifest", (a: Record<string, unknown>) => ({ id: a.id, "ponte": 1, "icone": "data:image/svg+xml;base64,PHN2Zy8+", "motor": null }));
  answer("plugin_motor_fechar_todos", null);
  answer("plugin_ia_parar_todas", null);
});

afterEach(() => {
  vi.useRealTimers();
});

async function open(moduleId = "plugin:demo") {
  const pageEnd = render(
    <ThemeProvider>
      <AuthProvider>
        <RouterProvider initial={{ ...initialRouterState, activeModule: moduleId, stacks: {} }}>
          <PluginHost email="ana@velmora.com" />
          <Controls />
        </RouterProvider>
      </AuthProvider>
    </ThemeProvider>,
  );
  await act(async () => {
    await settled();
  });
  return pageEnd;
}

function frame(id = "demo"): HTMLIFrameElement | null {
  return document.querySelector<HTMLIFrameElement>(`[data-plugin="${id}"] iframe`);
}

describe("the frame", () => {
  it("frames the plug-in's page sandboxed, with a spinner until the page is ready", async () => {
    await open();
    await waitFor(() => expect(frame()).not.toBeNull());
    const f = frame()!;
    expect(f.getAttribute("src")).toBe(DEMO.url);
    expect(f.getAttribute("sandbox")).toBe("allow-scripts allow-same-origin allow-forms allow-downloads");
    expect(f.getAttribute("allow")).toBe("clipboard-write");
    expect(f.getAttribute("referrerpolicy")).toBe("strict-origin");
    expect(screen.getByRole("status")).toHaveTextContent("Abrindo Demonstração…");
    // The manifest's icon, drawn as a mask.
    expect(screen.getByRole("status").querySelector("span[aria-hidden]")?.getAttribute("style")).toContain("data:image/svg+xml");
  });

  it("shows a newer bridge's error with no retry and no frame", async () => {
    answer("plugin_manifest", { id: "demo", "ponte": 2, "icone": null, "motor": null });
    await open();
    await waitFor(() =>
      expect(screen.getByRole("alert")).toHaveTextContent(
        "Demonstração precisa de uma versão mais nova do ZEL. Atualize o app para abrir.",
      ),
    );
    expect(screen.queryByRole("button", { name: "Tentar de novo" })).toBeNull();
    expect(frame()).toBeNull();
  });

  it("shows a failed manifest's text, and its retry asks again", async () => {
    fail("plugin_manifest", "plugin_fora_do_ar");
    await open();
    await waitFor(() =>
      expect(screen.getByRole("alert")).toHaveTextContent("Demonstração não respondeu. Confira a sua conexão e tente de novo."),
    );
    answer("plugin_manifest", { id: "demo", "ponte": 1, "icone": null, "motor": null });
    fireEvent.click(screen.getByRole("button", { name: "Tentar de novo" }));
    await waitFor(() => expect(frame()).not.toBeNull());
    expect(callsOf("plugin_manifest")).toHaveLength(2);
  });

  it("gives up on a page that never says it is ready after 20 s; the retry reloads past the shared manifest", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    await open();
    await waitFor(() => expect(frame()).not.toBeNull());
    act(() => void vi.advanceTimersByTime(19_000));
    expect(screen.queryByRole("alert")).toBeNull();
    act(() => void vi.advanceTimersByTime(1_500));
    expect(screen.getByRole("alert")).toHaveTextContent(
      "Demonstração abriu, mas não conversou com o ZEL. Tente de novo e, se continuar, avise quem cuida dele.",
    );
    expect(callsOf("plugin_manifest")).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: "Tentar de novo" }));
    await waitFor(() => expect(frame()).not.toBeNull());
    expect(callsOf("plugin_manifest")).toHaveLength(2);
  });

  it("keeps a frame once opened, hidden while another module shows", async () => {
    await open();
    await waitFor(() => expect(frame()).not.toBeNull());
    act(() => controls!.switchModule("plugin:outro"));
    await waitFor(() => expect(frame("outro")).not.toBeNull());
    const demo = document.querySelector('[data-plugin="demo"]')!;
    expect(demo).toHaveClass("hidden");
    expect(frame()).not.toBeNull();
    act(() => controls!.switchModule("notes"));
    expect(screen.getByTestId("hospede-de-plugins")).toHaveClass("hidden");
    expect(callsOf("plugin_manifest")).toHaveLength(2);
  });

  it("never keeps two frames of one origin: the one that opens takes the other's place", async () => {
    answer("plugins_list", [DEMO, OTHER, NEIGHBOUR]);
    await open();
    await waitFor(() => expect(frame()).not.toBeNull());
    const closings = callsOf("plugin_motor_fechar_todos").length;
    act(() => controls!.switchModule("plugin:vizinho"));
    await waitFor(() => expect(frame("vizinho")).not.toBeNull());
    expect(frame()).toBeNull();
    // The frame that went closed its owner's engines, as any frame that goes does.
    expect(callsOf("plugin_motor_fechar_todos").length).toBeGreaterThan(closings);
    // Another origin is kept beside it.
    act(() => controls!.switchModule("plugin:outro"));
    await waitFor(() => expect(frame("outro")).not.toBeNull());
    expect(frame("vizinho")).not.toBeNull();
    act(() => controls!.switchModule("plugin:demo"));
    await waitFor(() => expect(frame()).not.toBeNull());
    expect(frame("vizinho")).toBeNull();
    expect(frame("outro")).not.toBeNull();
    expect(document.querySelectorAll("[data-plugin] iframe")).toHaveLength(2);
  });
});

describe("the bridge through the frame", () => {
  async function connected() {
    const pageEnd = await open();
    await waitFor(() => expect(frame()).not.toBeNull());
    const frameWindow = frame()!.contentWindow!;
    const posted: Array<{ msg: Record<string, unknown>; origin: string; ports: MessagePort[] }> = [];
    frameWindow.postMessage = ((msg: Record<string, unknown>, origin: string, ports: MessagePort[] = []) => {
      posted.push({ msg, origin, "ports": ports });
    }) as typeof frameWindow.postMessage;
    const post = (source: unknown, origin = SITE) =>
      act(() => {
        window.dispatchEvent(
          new MessageEvent("message", {
            data: { "marca": "zel-ponte", "tipo": "conectar", "ponte": 1 },
            origin,
            source: source as Window,
          }),
        );
      });
    return { frameWindow, "posted": posted, "post": post, "pageEnd": pageEnd };
  }

  it("connects only this frame's own window, with the context, and serves its requests", async () => {
    const { frameWindow, posted, post } = await connected();
    post(window); // the host's own window, same origin: not the frame
    post(frameWindow, "https://outro.example.com");
    expect(posted).toEqual([]);
    post(frameWindow);
    expect(posted).toHaveLength(1);
    expect(posted[0].origin).toBe(SITE);
    expect(posted[0].msg).toEqual({
      "marca": "zel-ponte",
      "tipo": "conectado",
      "contexto": {
        "ponte": 1,
        zel: { "versao": "1.0.27", "plataforma": "linux" },
        plugin: { id: "demo", nome: { pt: "Demonstração", en: "Demo" }, "icone": "data:image/svg+xml;base64,PHN2Zy8+" },
        "capacidades": [
          "api.v1",
          "navegar.v1",
          "notificar.v1",
          "arquivo.v1",
          "link.v1",
          "motor.v1",
          "dados.v1",
          "janela.v1",
          "anotacoes.v1",
          "ia.v1",
          "agentes.v1",
        ],
        "usuario": { nome: "Ana Souza", email: "ana@velmora.com", "foto": null },
        "tema": expect.any(String),
        "idioma": "pt",
        features: ["meeting"],
        "janela": { "maximizada": false },
      },
    });

    const port = posted[0].ports[0];
    const arrived: Array<Record<string, unknown>> = [];
    port.onmessage = (e) => arrived.push(e.data as Record<string, unknown>);
    port.postMessage({ "tipo": "pedido", id: 1, "metodo": "pronto" });
    await waitFor(() => expect(screen.queryByRole("status")).toBeNull());

    act(() => controls!.setTheme("dark"));
    await waitFor(() => expect(arrived).toContainEqual({ "tipo": "evento", "evento": "tema", dados: "dark" }));
    await act(() => i18n.changeLanguage("en"));
    await act(() => i18n.changeLanguage("pt"));
    answer("plugin:window|is_maximized", true);
    act(() => void window.dispatchEvent(new Event("resize")));
    act(() => void window.dispatchEvent(new Event("resize")));
    await waitFor(() => expect(arrived).toContainEqual({ "tipo": "evento", "evento": "janela", dados: { "maximizada": true } }));
    expect(arrived.filter((m) => m.tipo === "evento").map((m) => [m.evento, m.dados])).toEqual([
      ["tema", "dark"],
      ["idioma", "en"],
      ["idioma", "pt"],
      ["janela", { "maximizada": true }],
    ]);

    // Hidden behind another module, the frame may not open the save dialog.
    act(() => controls!.switchModule("notes"));
    port.postMessage({ "tipo": "pedido", id: 2, "metodo": "arquivo.salvar", params: { nome: "a.txt", "conteudo": "x" } });
    await waitFor(() =>
      expect(arrived).toContainEqual({
        "tipo": "resposta",
        id: 2,
        ok: false,
        "erro": { "codigo": "sem_permissao", "mensagem": "o plugin não está à vista" },
      }),
    );
    port.close();
  });

  it("closes the frame's engines and AI sessions when it goes away", async () => {
    const { frameWindow, posted, post, pageEnd } = await connected();
    post(frameWindow);
    const port = posted[0].ports[0];
    answer("plugin_motor_abrir", "canal-1");
    answer("plugin_ia_abrir", "ia-1");
    const arrived: Array<Record<string, unknown>> = [];
    port.onmessage = (e) => arrived.push(e.data as Record<string, unknown>);
    port.postMessage({ "tipo": "pedido", id: 1, "metodo": "motor.abrir", params: {} });
    port.postMessage({ "tipo": "pedido", id: 2, "metodo": "ia.conversar", params: { "agente": "a" } });
    await waitFor(() => expect(arrived).toHaveLength(2));
    const engine = callsOf("plugin_motor_abrir")[0].args.dono as string;
    const ai = callsOf("plugin_ia_abrir")[0].args.dono as string;
    expect(engine).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(ai).not.toBe(engine);
    pageEnd.unmount();
    expect(callsOf("plugin_motor_fechar_todos").map((c) => c.args)).toEqual([{ "dono": engine }]);
    expect(callsOf("plugin_ia_parar_todas").map((c) => c.args)).toEqual([{ "dono": ai }]);
    port.close();
  });
});

describe("the note picker", () => {
  const tree = {
    folders: [
      { id: "p1", parentId: null, name: "Clientes", createdAtMs: 0, updatedAtMs: 0 },
      { id: "p2", parentId: "p1", name: "Açaí Ltda", createdAtMs: 0, updatedAtMs: 0 },
    ],
    notes: [
      { id: "n1", folderId: "p2", title: "Orçamento 2026", createdAtMs: 0, updatedAtMs: 10 },
      { id: "n2", folderId: null, title: "", createdAtMs: 0, updatedAtMs: 30 },
      { id: "n3", folderId: "p1", title: "Reunião de kickoff", createdAtMs: 0, updatedAtMs: 20 },
    ],
  };

  function openPicker(checked: string[], max: number) {
    answer("notebook_tree", tree);
    const done = vi.fn();
    render(<NotePicker plugin="Demonstração" checked={checked} max={max} onDone={done} />);
    return done;
  }

  const lines = () =>
    screen.queryAllByRole("listitem").map((l) => l.textContent);

  it("lists the notes newest first with their folder paths, searching without accents or case", async () => {
    openPicker([], 20);
    expect(screen.getByText("Anotações para o Demonstração")).toBeInTheDocument();
    expect(
      screen.getByText("Escolha as notas que o Demonstração pode ler. Ele vê só as que você marcar, e não muda nenhuma."),
    ).toBeInTheDocument();
    await waitFor(() => expect(lines()).toEqual(["Sem título", "Reunião de kickoffClientes", "Orçamento 2026Clientes / Açaí Ltda"]));
    fireEvent.change(screen.getByRole("searchbox"), { target: { value: "ORCAMENTO" } });
    expect(lines()).toEqual(["Orçamento 2026Clientes / Açaí Ltda"]);
    fireEvent.change(screen.getByRole("searchbox"), { target: { value: "acai" } });
    expect(lines()).toEqual(["Orçamento 2026Clientes / Açaí Ltda"]);
    fireEvent.change(screen.getByRole("searchbox"), { target: { value: "clientes reuniao" } });
    expect(lines()).toEqual([]);
  });

  it("starts with the plug-in's marks, checks no more than the cap, and grants or cancels", async () => {
    const done = openPicker(["n1"], 2);
    await waitFor(() => expect(screen.getAllByRole("checkbox")).toHaveLength(3));
    const box = (title: string) => within(screen.getByText(title).closest("label")!).getByRole("checkbox");
    expect(box("Orçamento 2026")).toBeChecked();
    expect(screen.getByTestId("contador-de-notas")).toHaveTextContent("1 de 2 marcadas");
    fireEvent.click(box("Sem título"));
    expect(box("Reunião de kickoff")).toBeDisabled();
    fireEvent.click(box("Reunião de kickoff"));
    expect(box("Reunião de kickoff")).not.toBeChecked();
    fireEvent.click(screen.getByRole("button", { name: "Mostrar ao plugin" }));
    expect(done).toHaveBeenLastCalledWith(["n1", "n2"]);
    fireEvent.click(screen.getByRole("button", { name: "Cancelar" }));
    expect(done).toHaveBeenLastCalledWith(null);
  });
});
