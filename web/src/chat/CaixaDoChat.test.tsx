import * as Tooltip from "@radix-ui/react-tooltip";
import { act, fireEvent, render, renderHook, screen, within } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { answer, callsOf, emit } from "../test/fakeBridge";
import {
  ALVO_DE_BYTES,
  nomeJpg,
  podeEnviar,
  prepararImagem,
  tamanhoLegivel,
  useAnexos,
  type Decodificar,
  type DocumentoAnexado,
  type ImagemDecodificada,
} from "./anexos";
import { CaixaDoChat, type Enviar } from "./CaixaDoChat";
import { juntarDitado, Turnos } from "./ditado";
import { CHAVE_DAS_FONTES, fontesDe, guardarFontes, type TipoDeFonte } from "./fontes";

async function settle() {
  await act(async () => {
    for (let i = 0; i < 10; i++) await new Promise((r) => setTimeout(r, 0));
  });
}

function arquivo(nome: string, tipo: string, tamanho?: number): File {
  const f = new File(["x"], nome, { type: tipo });
  if (tamanho !== undefined) Object.defineProperty(f, "size", { value: tamanho });
  return f;
}

/** A decoder that reports a size and encodes to data URLs of a given length. */
function decodificador(largura: number, altura: number, tamanhoDoPng = 100): { decodificar: Decodificar; pedidos: unknown[][] } {
  const pedidos: unknown[][] = [];
  const img: ImagemDecodificada = {
    largura,
    altura,
    codificar: (l, a, mime, q) => {
      pedidos.push([l, a, mime, q]);
      return `data:${mime};base64,${"A".repeat(mime === "image/png" ? tamanhoDoPng : 10)}`;
    },
  };
  return { decodificar: () => Promise.resolve(img), pedidos };
}

const lido = (name: string) => ({ name, kind: "pdf" as const, mime: "application/pdf", size: 10, text: "t", cut: false });

describe("preparing an image", () => {
  it.each([
    ["a GIF, however large", arquivo("a.gif", "image/gif", 5_000_000), [4000, 3000], null],
    ["a 1000 × 800 JPEG of 500 KB", arquivo("f.jpeg", "image/jpeg", 500_000), [1000, 800], null],
    ["a 4000 × 3000 PNG whose PNG fits", arquivo("print.png", "image/png", 3_000_000), [4000, 3000], ["print.png", "image/png", [2048, 1536, "image/png", undefined]]],
    ["a 3000 × 4000 WebP", arquivo("foto.webp", "image/webp", 3_000_000), [3000, 4000], ["foto.jpg", "image/jpeg", [1536, 2048, "image/jpeg", 0.86]]],
  ])("%s", async (_, f, [l, a], esperado) => {
    const { decodificar, pedidos } = decodificador(l, a);
    const p = await prepararImagem(f, decodificar);
    if (esperado === null) {
      expect(pedidos).toEqual([]);
      expect(p).toMatchObject({ name: f.name, mime: f.type });
      expect(p!.url).toBe(`data:${f.type};base64,eA==`);
      expect(p!.data).toBe("eA==");
    } else {
      const [name, mime, pedido] = esperado;
      expect(p).toMatchObject({ name, mime });
      expect(pedidos.at(-1)).toEqual(pedido);
    }
  });

  it("sends a PNG that stays too large as a JPEG named .jpg", async () => {
    const { decodificar, pedidos } = decodificador(4000, 3000, Math.ceil(ALVO_DE_BYTES / 0.75) + 10);
    const p = await prepararImagem(arquivo("print.png", "image/png", 3_000_000), decodificar);
    expect(pedidos.map((x) => x[2])).toEqual(["image/png", "image/jpeg"]);
    expect(p).toMatchObject({ name: "print.jpg", mime: "image/jpeg" });
  });

  it("drops an image that cannot be read", async () => {
    expect(await prepararImagem(arquivo("x.png", "image/png"), () => Promise.reject(new Error("ruim")))).toBeNull();
  });

  it.each([
    ["foto.png", "foto.jpg"],
    ["a.b.tar_gz", "a.b.jpg"],
    ["sem-extensão", "sem-extensão.jpg"],
    ["ponto.", "ponto..jpg"],
  ])("renames %s to %s", (de, para) => expect(nomeJpg(de)).toBe(para));
});

describe("attachments", () => {
  function anexos(decodificar = decodificador(100, 100).decodificar) {
    return renderHook(() => useAnexos(decodificar));
  }

  it("keeps 6 of 7 images and warns; a BMP goes to the core as a document, which refuses it", async () => {
    answer("chat_read_file", ({ name }: Record<string, unknown>) => {
      throw name === "tela.bmp" ? "arquivo_tipo" : "x";
    });
    const { result } = anexos();
    act(() => result.current.adicionar([...Array.from({ length: 7 }, (_, i) => arquivo(`i${i}.png`, "image/png")), arquivo("tela.bmp", "image/bmp")]));
    await settle();
    expect(result.current.lista.map((i) => i.name)).toEqual(["i0.png", "i1.png", "i2.png", "i3.png", "i4.png", "i5.png"]);
    expect(result.current.aviso).toBe("chat_too_many_images");
    expect(callsOf("chat_read_file").map((c) => c.args.name)).toEqual(["tela.bmp"]);
    expect(result.current.documentos).toMatchObject([{ name: "tela.bmp", estado: "erro", erro: "arquivo_tipo" }]);
  });

  it("takes 1 of 3 dropped documents when 4 are listed, and refuses a 25 MB PDF without the core", async () => {
    answer("chat_read_file", ({ name }: Record<string, unknown>) => lido(name as string));
    const { result } = anexos();
    act(() => result.current.adicionar(["a", "b", "c"].map((n) => arquivo(`${n}.txt`, "text/plain"))));
    act(() => result.current.adicionar([arquivo("grande.pdf", "application/pdf", 25 * 1024 * 1024)]));
    await settle();
    expect(callsOf("chat_read_file")).toHaveLength(3);
    expect(result.current.documentos.at(-1)).toMatchObject({ name: "grande.pdf", estado: "erro", erro: "arquivo_grande" });
    act(() => result.current.adicionar(["d", "e", "f"].map((n) => arquivo(`${n}.md`, "text/markdown"))));
    await settle();
    expect(result.current.documentos.map((d) => d.name)).toEqual(["a.txt", "b.txt", "c.txt", "grande.pdf", "d.md"]);
    expect(result.current.aviso).toBe("chat_too_many_files");
    expect(result.current.prontos.map((d) => d.name)).toEqual(["a.txt", "b.txt", "c.txt", "d.md"]);
  });

  it("drops the result of a document removed while it is read; a non-text refusal reads as damaged", async () => {
    let terminar: (v: unknown) => void = () => undefined;
    answer("chat_read_file", ({ name }: Record<string, unknown>) => (name === "lento.pdf" ? new Promise((r) => (terminar = r)) : Promise.reject({ weird: 1 })));
    const { result } = anexos();
    act(() => result.current.adicionar([arquivo("lento.pdf", "application/pdf"), arquivo("ruim.docx", "application/x")]));
    await settle();
    expect(result.current.lendo).toBe(true);
    act(() => result.current.removerDocumento(result.current.documentos[0].chave));
    act(() => terminar(lido("lento.pdf")));
    await settle();
    expect(result.current.documentos).toMatchObject([{ name: "ruim.docx", estado: "erro", erro: "arquivo_quebrado" }]);
    expect(result.current.lendo).toBe(false);
  });

  it("warns when an image cannot be read", async () => {
    const { result } = anexos(() => Promise.reject(new Error("x")));
    act(() => result.current.adicionar([arquivo("x.png", "image/png")]));
    await settle();
    expect(result.current.lista).toEqual([]);
    expect(result.current.aviso).toBe("chat_image_type");
  });
});

describe("what can be sent", () => {
  const doc = (estado: DocumentoAnexado["estado"]): DocumentoAnexado => ({ chave: estado, name: "d", size: 1, estado, lido: null, erro: null });
  const img = { name: "i.png", mime: "image/png", data: "", url: "" };
  it.each([
    ["blank text alone", "  ", [], [], false, false],
    ["text", "oi", [], [], false, true],
    ["an image alone", "", [img], [], false, true],
    ["a document still being read", "oi", [], [doc("lendo")], false, false],
    ["a failed document alone", "", [], [doc("erro")], false, false],
    ["a read document alone", "", [], [doc("pronto")], false, true],
    ["text while the answer streams", "oi", [], [], true, false],
  ])("%s", (_, texto, lista, documentos, ocupado, pode) => {
    expect(podeEnviar(texto, { lista, documentos, lendo: documentos.some((d) => d.estado === "lendo") }, ocupado)).toBe(pode);
  });
});

describe("sizes", () => {
  it.each([
    [512, "en", "512 B"],
    [1536, "en", "1.5 KB"],
    [1536, "pt", "1,5 KB"],
    [5 * 1024 * 1024 + 200_000, "en", "5.2 MB"],
    [1024 * 1024, "pt", "1 MB"],
  ])("%d bytes in %s read %s", (n, idioma, texto) => expect(tamanhoLegivel(n, idioma)).toBe(texto));
});

describe("search sources", () => {
  it.each([
    ["nothing stored", null, []],
    ["an unreadable value", "{oops", []],
    ["a value that is not a list", JSON.stringify({ c: "notes" }), []],
    ["unknown kinds, out of order", JSON.stringify({ c: ["notebook", "x", "transcript"] }), ["transcript", "notebook"]],
    ["a stored array", JSON.stringify(["notes"]), []],
  ])("reads %s", (_, guardado, esperado) => {
    if (guardado !== null) localStorage.setItem(CHAVE_DAS_FONTES, guardado);
    expect(fontesDe("c")).toEqual(esperado);
  });

  it("stores the kinds in the fixed order, keeping the other chats", () => {
    guardarFontes(null, ["notes"]);
    guardarFontes("c", ["notebook", "transcript"]);
    expect(JSON.parse(localStorage.getItem(CHAVE_DAS_FONTES)!)).toEqual({ __nova__: ["notes"], c: ["transcript", "notebook"] });
  });
});

describe("dictated text", () => {
  it("orders turns by number, unnumbered ones after, each final one taking a new place", () => {
    const t = new Turnos();
    t.ouvir(2, "b", true);
    t.ouvir(1, "a", true);
    t.ouvir(null, "c", false);
    expect(t.ouvir(null, "c", true)).toBe("a b c");
    t.ouvir(null, "  ", false);
    expect(t.ouvir(null, "d", false)).toBe("a b c d");
  });
  it.each([
    ["Hello  ", "world", "Hello world"],
    ["Hello", "", "Hello"],
    ["  ", "world", "world"],
  ])("%j then %j shows %j", (base, texto, junto) => expect(juntarDitado(base, texto)).toBe(junto));
});

describe("the composer", () => {
  function Caixa({ onEnviar, ocupado = false }: { onEnviar: Enviar; ocupado?: boolean }) {
    const anexos = useAnexos(decodificador(10, 10).decodificar);
    const [fontes, setFontes] = useState<TipoDeFonte[]>(["transcript", "notebook"]);
    return (
      <>
        <CaixaDoChat anexos={anexos} ocupado={ocupado} onEnviar={onEnviar} fontes={fontes} onMudarFontes={setFontes} />
        <output data-testid="fontes-escolhidas">{fontes.join(",")}</output>
      </>
    );
  }
  function montar(ocupado = false) {
    const onEnviar = vi.fn<Enviar>();
    const r = render(
      <Tooltip.Provider>
        <Caixa onEnviar={onEnviar} ocupado={ocupado} />
      </Tooltip.Provider>,
    );
    return { onEnviar, ...r };
  }
  const caixa = () => screen.getByTestId("texto-do-chat") as HTMLTextAreaElement;

  it("sends on Enter, but not on Shift+Enter or while an input method composes", () => {
    const { onEnviar } = montar();
    fireEvent.change(caixa(), { target: { value: " oi " } });
    fireEvent.keyDown(caixa(), { key: "Enter", shiftKey: true });
    fireEvent.keyDown(caixa(), { key: "Enter", isComposing: true });
    expect(onEnviar).not.toHaveBeenCalled();
    fireEvent.keyDown(caixa(), { key: "Enter" });
    expect(onEnviar).toHaveBeenCalledWith("oi", [], []);
    expect(caixa().value).toBe("");
  });

  it("attaches pasted files instead of inserting them", async () => {
    montar();
    const evento = fireEvent.paste(caixa(), { clipboardData: { files: [arquivo("print.png", "image/png")] } });
    expect(evento).toBe(false);
    await settle();
    expect(screen.getAllByTestId("miniatura")).toHaveLength(1);
    expect(screen.getByTestId("enviar")).toBeEnabled();
  });

  it("checking a kind keeps the menu open and the fixed order", async () => {
    montar();
    expect(screen.getByTestId("contagem-de-fontes")).toHaveTextContent("2");
    fireEvent.pointerDown(screen.getByTestId("menu-de-fontes"), { button: 0, pointerType: "mouse" });
    const item = await screen.findByText("Shared notes");
    fireEvent.click(item);
    expect(screen.getByTestId("fontes-escolhidas")).toHaveTextContent("transcript,shared,notebook");
    expect(screen.getByText("Private notes")).toBeInTheDocument();
  });

  it("dictates after the typed text, sends once the dictation ends, and shows why one ended", async () => {
    answer("chat_dictation_start", null);
    answer("chat_dictation_stop", null);
    const { onEnviar } = montar();
    fireEvent.change(caixa(), { target: { value: "Hello  " } });
    fireEvent.click(screen.getByTestId("ditar"));
    expect(callsOf("chat_dictation_start").map((c) => c.args)).toEqual([{ lang: "en" }]);
    expect(screen.getByTestId("linhas-da-caixa")).toHaveTextContent("Opening the microphone…");
    await settle();
    expect(screen.getByTestId("ditar")).toHaveAttribute("data-estado", "ouvindo");
    await act(() => emit("chat:dictation", { kind: "turn", turn: 1, text: "world", final: false }));
    await act(() => emit("audio:level", { channel: "mic", level: 0.5, silentMs: 0 }));
    expect(caixa().value).toBe("Hello world");
    expect(caixa().readOnly).toBe(true);
    expect(screen.getByTestId("halo").style.transform).toBe("scale(1.45)");
    fireEvent.keyDown(caixa(), { key: "Enter" });
    expect(callsOf("chat_dictation_stop")).toHaveLength(1);
    expect(screen.getByTestId("linhas-da-caixa")).toHaveTextContent("Finishing the sentence…");
    expect(onEnviar).not.toHaveBeenCalled();
    await act(() => emit("chat:dictation", { kind: "end", reason: "silencio" }));
    expect(onEnviar).toHaveBeenCalledWith("Hello world", [], []);
    expect(caixa().readOnly).toBe(false);
    expect(within(screen.getByTestId("linhas-da-caixa")).getByTestId("aviso-do-ditado")).toHaveTextContent(
      "Dictation stopped after 30 seconds without speech.",
    );
  });

  it.each([
    ["a refused start", () => answer("chat_dictation_start", () => Promise.reject("dictation_busy")), null, "There's already a dictation open in another chat."],
    ["an error event", () => answer("chat_dictation_start", null), { kind: "error", code: "nunca" }, "Couldn't start dictation. Try again."],
  ])("%s leaves its notice", async (_, preparar, evento, texto) => {
    preparar();
    montar();
    fireEvent.click(screen.getByTestId("ditar"));
    await settle();
    if (evento) await act(() => emit("chat:dictation", evento));
    expect(screen.getByTestId("ditar")).toHaveAttribute("data-estado", "parado");
    expect(screen.getByTestId("aviso-do-ditado")).toHaveTextContent(texto);
  });

  it("Escape stops listening and leaving the composer stops the microphone", async () => {
    answer("chat_dictation_start", null);
    answer("chat_dictation_stop", null);
    const { unmount } = montar();
    fireEvent.click(screen.getByTestId("ditar"));
    await settle();
    fireEvent.keyDown(caixa(), { key: "Escape" });
    expect(callsOf("chat_dictation_stop")).toHaveLength(1);
    await act(() => emit("chat:dictation", { kind: "end", reason: "pedido" }));
    fireEvent.click(screen.getByTestId("ditar"));
    await settle();
    unmount();
    expect(callsOf("chat_dictation_stop")).toHaveLength(2);
  });

  it("shows a document's chip by state, with its short error and the full one under the box", async () => {
    answer("chat_read_file", ({ name }: Record<string, unknown>) => (name === "plano.xlsx" ? { ...lido(name), kind: "excel", size: 2048, cut: true } : Promise.reject("arquivo_antigo")));
    montar();
    const seletor = screen.getByTestId("seletor-de-arquivos") as HTMLInputElement;
    fireEvent.change(seletor, { target: { files: [arquivo("plano.xlsx", "application/x", 2048), arquivo("velho.doc", "application/msword")] } });
    expect(screen.getAllByTestId("linha-do-documento").map((l) => l.textContent)).toEqual(["Reading…", "Reading…"]);
    expect(screen.getByTestId("enviar")).toBeDisabled();
    await settle();
    expect(screen.getAllByTestId("linha-do-documento").map((l) => l.textContent)).toEqual(["2 KB · partly read", "Old Office format"]);
    expect(screen.getByTestId("documentos-falhos")).toHaveTextContent("velho.doc: This is the old Office format.");
    expect(screen.getByTestId("enviar")).toBeEnabled();
  });
});
