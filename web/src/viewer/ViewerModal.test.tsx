import { act, fireEvent, render, screen } from "@testing-library/react";
import { answer, callsOf, emit, fail, settled } from "../test/fakeBridge";
import { setTextSize } from "../prefs/textSize";
import { followLink } from "../lib/followLink";
import { ViewerModal } from "./ViewerModal";
import { endRequest, currentRequest } from "./viewerRequests";

async function settle() {
  await act(async () => {
    await settled();
  });
}

let rect = { left: 25, top: 73, width: 900, height: 600 };
const resizeCallbacks: Array<() => void> = [];
let frames: FrameRequestCallback[] = [];

beforeEach(() => {
  rect = { left: 25, top: 73, width: 900, height: 600 };
  frames = [];
  resizeCallbacks.length = 0;
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    if (this.dataset.testid !== "visualizador-corpo") return new DOMRect();
    return new DOMRect(rect.left, rect.top, rect.width, rect.height);
  });
  vi.stubGlobal(
    "ResizeObserver",
    class {
      constructor(callback: () => void) {
        resizeCallbacks.push(callback);
      }
      observe() {}
      disconnect() {}
    },
  );
  vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => frames.push(f));
  vi.stubGlobal("cancelAnimationFrame", () => undefined);
  answer("viewer_close", null);
  answer("viewer_move", null);
  answer("open_link", null);
  answer("plugin:webview|set_webview_zoom", null);
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  const p = currentRequest();
  if (p) endRequest(p.n);
  setTextSize(1);
});

function runFrames() {
  const now = frames;
  frames = [];
  for (const f of now) f(0);
}

describe("viewer modal", () => {
  it("opens the viewer over its body, times the zoom, and closes it with the modal", async () => {
    setTextSize(1.25);
    answer("viewer_open", 7);
    render(<ViewerModal />);
    act(() => followLink("https://velmora.sharepoint.com/sites/x/Plano.docx"));
    await settle();
    expect(callsOf("viewer_open").map((c) => c.args)).toEqual([
      {
        url: "https://velmora.sharepoint.com/sites/x/Plano.docx?web=1",
        area: { x: 31.25, y: 91.25, width: 1125, height: 750 },
      },
    ]);
    const modal = screen.getByTestId("visualizador");
    expect(modal).toHaveTextContent("Plano.docx");
    expect(modal).toHaveTextContent("velmora.sharepoint.com");
    expect(modal.querySelector('[data-kind="documento"]')).not.toBeNull();
    expect(modal).toHaveTextContent("Opening the document…");

    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    await settle();
    expect(screen.queryByTestId("visualizador")).toBeNull();
    expect(callsOf("viewer_close").map((c) => c.args)).toEqual([{ id: 7 }]);
  });

  it("closes a viewer whose number comes after the modal is gone", async () => {
    let give: (id: number) => void = () => undefined;
    answer("viewer_open", () => new Promise<number>((r) => (give = r)));
    render(<ViewerModal />);
    act(() => followLink("https://velmora.com/a.pdf"));
    await settle();
    expect(screen.getByTestId("visualizador")).toHaveTextContent("a.pdf");
    fireEvent.keyDown(screen.getByTestId("visualizador"), { key: "Escape" });
    await settle();
    expect(screen.queryByTestId("visualizador")).toBeNull();
    expect(callsOf("viewer_close").map((c) => c.args)).toEqual([]);
    await act(async () => give(3));
    await settle();
    expect(callsOf("viewer_close").map((c) => c.args)).toEqual([{ id: 3 }]);
  });

  it("closes when its own viewer went away and ignores other viewers", async () => {
    answer("viewer_open", 4);
    render(<ViewerModal />);
    act(() => followLink("https://velmora.com/a.png"));
    await settle();
    await act(() => emit("visualizador:fechou", 3));
    expect(screen.getByTestId("visualizador")).toBeInTheDocument();
    await act(() => emit("visualizador:fechou", 4));
    expect(screen.queryByTestId("visualizador")).toBeNull();
    // It is gone already: nothing to close.
    expect(callsOf("viewer_close").map((c) => c.args)).toEqual([]);
  });

  it("moves the viewer at most once per frame, and only when the body changed", async () => {
    answer("viewer_open", 1);
    render(<ViewerModal />);
    act(() => followLink("https://velmora.com/a.pdf"));
    await settle();
    runFrames();
    expect(callsOf("viewer_move").map((c) => c.args)).toEqual([]);

    rect = { left: 25, top: 73, width: 700, height: 500 };
    act(() => {
      for (const c of resizeCallbacks) c();
      window.dispatchEvent(new Event("resize"));
      window.dispatchEvent(new Event("resize"));
    });
    expect(frames).toHaveLength(1);
    runFrames();
    expect(callsOf("viewer_move").map((c) => c.args)).toEqual([{ area: { x: 25, y: 73, width: 700, height: 500 } }]);

    act(() => window.dispatchEvent(new Event("resize")));
    runFrames();
    expect(callsOf("viewer_move")).toHaveLength(1);
  });

  it("a body that changed while the viewer was being made is laid over again", async () => {
    let give: (id: number) => void = () => undefined;
    answer("viewer_open", () => new Promise<number>((r) => (give = r)));
    render(<ViewerModal />);
    act(() => followLink("https://velmora.com/a.pdf"));
    await settle();
    rect = { left: 25, top: 73, width: 640, height: 480 };
    await act(async () => give(2));
    await settle();
    expect(callsOf("viewer_move").map((c) => c.args)).toEqual([{ area: { x: 25, y: 73, width: 640, height: 480 } }]);
  });

  it("a failure shows its text and offers the browser", async () => {
    fail("viewer_open", "parametro_invalido");
    render(<ViewerModal />);
    act(() => followLink("https://velmora.com/a.pdf"));
    await settle();
    expect(screen.getByRole("alert")).toHaveTextContent("This address cannot be opened in the app.");
    fireEvent.click(screen.getAllByRole("button", { name: "Open in browser" })[1]);
    await settle();
    expect(callsOf("open_link").map((c) => c.args)).toEqual([{ url: "https://velmora.com/a.pdf" }]);
    expect(screen.queryByTestId("visualizador")).toBeNull();
    expect(callsOf("viewer_close").map((c) => c.args)).toEqual([]);
  });
  it("a document that did not load says why, tries again through a new viewer, and offers the browser", async () => {
    let next = 5;
    answer("viewer_open", () => next++);
    render(<ViewerModal />);
    act(() => followLink("https://docs.velmora.com/a.pdf"));
    await settle();
    await act(() => emit("visualizador:falhou", { id: 4, reason: "erro" }));
    expect(screen.queryByRole("alert")).toBeNull();
    await act(() => emit("visualizador:falhou", { id: 5, reason: "endereco_nao_encontrado" }));
    const alert = screen.getByRole("alert");
    expect(alert).toHaveTextContent("The document did not load");
    expect(alert).toHaveTextContent("The server docs.velmora.com could not be found.");

    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await settle();
    expect(callsOf("viewer_open").map((c) => (c.args as { url: string }).url)).toEqual([
      "https://docs.velmora.com/a.pdf",
      "https://docs.velmora.com/a.pdf",
    ]);
    expect(callsOf("viewer_close").map((c) => c.args)).toEqual([{ id: 5 }]);
    expect(screen.getByTestId("visualizador")).toHaveTextContent("Opening the document…");
    // The failed viewer's window going away does not close the modal of the new one.
    await act(() => emit("visualizador:fechou", 5));
    expect(screen.getByTestId("visualizador")).toBeInTheDocument();

    await act(() => emit("visualizador:falhou", { id: 6, reason: "conexao_recusada" }));
    expect(screen.getByRole("alert")).toHaveTextContent("did not accept the connection");
    expect(screen.getByRole("button", { name: "Try again" })).toHaveFocus();
    fireEvent.click(screen.getAllByRole("button", { name: "Open in browser" })[1]);
    await settle();
    expect(callsOf("open_link").map((c) => c.args)).toEqual([{ url: "https://docs.velmora.com/a.pdf" }]);
    expect(screen.queryByTestId("visualizador")).toBeNull();
  });

  it("a failed load heard before the viewer's number still shows", async () => {
    let give: (id: number) => void = () => undefined;
    answer("viewer_open", () => new Promise<number>((r) => (give = r)));
    render(<ViewerModal />);
    act(() => followLink("https://velmora.com/a.pdf"));
    await settle();
    await act(() => emit("visualizador:falhou", { id: 2, reason: "sem_rede" }));
    await act(async () => give(2));
    await settle();
    expect(screen.getByRole("alert")).toHaveTextContent("no internet connection");
  });
});
