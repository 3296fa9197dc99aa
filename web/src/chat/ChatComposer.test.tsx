import * as Tooltip from "@radix-ui/react-tooltip";
import { act, fireEvent, render, renderHook, screen, within } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { answer, callsOf, emit } from "../test/fakeBridge";
import {
  TARGET_BYTES,
  jpgName,
  canSend,
  prepareImage,
  readableSize,
  useAttachments,
  type Decoder,
  type AttachedDocument,
  type DecodedImage,
} from "./attachments";
import { ChatComposer, type SendMessage } from "./ChatComposer";
import { joinDictation, Turns } from "./dictation";
import { SOURCES_KEY, sourcesOf, storeSources, type SourceKind } from "./sources";

async function settle() {
  await act(async () => {
    for (let i = 0; i < 10; i++) await new Promise((r) => setTimeout(r, 0));
  });
}

function file(name: string, kind: string, size?: number): File {
  const f = new File(["x"], name, { type: kind });
  if (size !== undefined) Object.defineProperty(f, "size", { value: size });
  return f;
}

/** A decoder that reports a size and encodes to data URLs of a given length. */
function fakeDecoder(width: number, height: number, pngLength = 100): { decode: Decoder; requests: unknown[][] } {
  const requests: unknown[][] = [];
  const img: DecodedImage = {
    width,
    height,
    encode: (l, a, mime, q) => {
      requests.push([l, a, mime, q]);
      return `data:${mime};base64,${"A".repeat(mime === "image/png" ? pngLength : 10)}`;
    },
  };
  return { decode: () => Promise.resolve(img), requests };
}

const readFile = (name: string) => ({ name, kind: "pdf" as const, mime: "application/pdf", size: 10, text: "t", cut: false });

describe("preparing an image", () => {
  it.each([
    ["a GIF, however large", file("a.gif", "image/gif", 5_000_000), [4000, 3000], null],
    ["a 1000 × 800 JPEG of 500 KB", file("f.jpeg", "image/jpeg", 500_000), [1000, 800], null],
    ["a 4000 × 3000 PNG whose PNG fits", file("print.png", "image/png", 3_000_000), [4000, 3000], ["print.png", "image/png", [2048, 1536, "image/png", undefined]]],
    ["a 3000 × 4000 WebP", file("foto.webp", "image/webp", 3_000_000), [3000, 4000], ["foto.jpg", "image/jpeg", [1536, 2048, "image/jpeg", 0.86]]],
  ])("%s", async (_, f, [l, a], expected) => {
    const { decode, requests } = fakeDecoder(l, a);
    const p = await prepareImage(f, decode);
    if (expected === null) {
      expect(requests).toEqual([]);
      expect(p).toMatchObject({ name: f.name, mime: f.type });
      expect(p!.url).toBe(`data:${f.type};base64,eA==`);
      expect(p!.data).toBe("eA==");
    } else {
      const [name, mime, request] = expected;
      expect(p).toMatchObject({ name, mime });
      expect(requests.at(-1)).toEqual(request);
    }
  });

  it("sends a PNG that stays too large as a JPEG named .jpg", async () => {
    const { decode, requests } = fakeDecoder(4000, 3000, Math.ceil(TARGET_BYTES / 0.75) + 10);
    const p = await prepareImage(file("print.png", "image/png", 3_000_000), decode);
    expect(requests.map((x) => x[2])).toEqual(["image/png", "image/jpeg"]);
    expect(p).toMatchObject({ name: "print.jpg", mime: "image/jpeg" });
  });

  it("drops an image that cannot be read", async () => {
    expect(await prepareImage(file("x.png", "image/png"), () => Promise.reject(new Error("ruim")))).toBeNull();
  });

  it.each([
    ["foto.png", "foto.jpg"],
    ["a.b.tar_gz", "a.b.jpg"],
    ["sem-extensão", "sem-extensão.jpg"],
    ["ponto.", "ponto..jpg"],
  ])("renames %s to %s", (de, expected) => expect(jpgName(de)).toBe(expected));
});

describe("attachments", () => {
  function attachments(decode = fakeDecoder(100, 100).decode) {
    return renderHook(() => useAttachments(decode));
  }

  it("keeps 6 of 7 images and warns; a BMP goes to the core as a document, which refuses it", async () => {
    answer("chat_read_file", ({ name }: Record<string, unknown>) => {
      throw name === "tela.bmp" ? "arquivo_tipo" : "x";
    });
    const { result } = attachments();
    act(() => result.current.add([...Array.from({ length: 7 }, (_, i) => file(`i${i}.png`, "image/png")), file("tela.bmp", "image/bmp")]));
    await settle();
    expect(result.current.images.map((i) => i.name)).toEqual(["i0.png", "i1.png", "i2.png", "i3.png", "i4.png", "i5.png"]);
    expect(result.current.notice).toBe("chat_too_many_images");
    expect(callsOf("chat_read_file").map((c) => c.args.name)).toEqual(["tela.bmp"]);
    expect(result.current.documents).toMatchObject([{ name: "tela.bmp", state: "erro", error: "arquivo_tipo" }]);
  });

  it("takes 1 of 3 dropped documents when 4 are listed, and refuses a 25 MB PDF without the core", async () => {
    answer("chat_read_file", ({ name }: Record<string, unknown>) => readFile(name as string));
    const { result } = attachments();
    act(() => result.current.add(["a", "b", "c"].map((n) => file(`${n}.txt`, "text/plain"))));
    act(() => result.current.add([file("grande.pdf", "application/pdf", 25 * 1024 * 1024)]));
    await settle();
    expect(callsOf("chat_read_file")).toHaveLength(3);
    expect(result.current.documents.at(-1)).toMatchObject({ name: "grande.pdf", state: "erro", error: "arquivo_grande" });
    act(() => result.current.add(["d", "e", "f"].map((n) => file(`${n}.md`, "text/markdown"))));
    await settle();
    expect(result.current.documents.map((d) => d.name)).toEqual(["a.txt", "b.txt", "c.txt", "grande.pdf", "d.md"]);
    expect(result.current.notice).toBe("chat_too_many_files");
    expect(result.current.readFiles.map((d) => d.name)).toEqual(["a.txt", "b.txt", "c.txt", "d.md"]);
  });

  it("drops the result of a document removed while it is read; a non-text refusal reads as damaged", async () => {
    let finish: (v: unknown) => void = () => undefined;
    answer("chat_read_file", ({ name }: Record<string, unknown>) => (name === "lento.pdf" ? new Promise((r) => (finish = r)) : Promise.reject({ weird: 1 })));
    const { result } = attachments();
    act(() => result.current.add([file("lento.pdf", "application/pdf"), file("ruim.docx", "application/x")]));
    await settle();
    expect(result.current.reading).toBe(true);
    act(() => result.current.removeDocument(result.current.documents[0].key));
    act(() => finish(readFile("lento.pdf")));
    await settle();
    expect(result.current.documents).toMatchObject([{ name: "ruim.docx", state: "erro", error: "arquivo_quebrado" }]);
    expect(result.current.reading).toBe(false);
  });

  it("warns when an image cannot be read", async () => {
    const { result } = attachments(() => Promise.reject(new Error("x")));
    act(() => result.current.add([file("x.png", "image/png")]));
    await settle();
    expect(result.current.images).toEqual([]);
    expect(result.current.notice).toBe("chat_image_type");
  });
});

describe("what can be sent", () => {
  const doc = (state: AttachedDocument["state"]): AttachedDocument => ({ key: state, name: "d", size: 1, state, record: null, error: null });
  const img = { name: "i.png", mime: "image/png", data: "", url: "" };
  it.each([
    ["blank text alone", "  ", [], [], false, false],
    ["text", "oi", [], [], false, true],
    ["an image alone", "", [img], [], false, true],
    ["a document still being read", "oi", [], [doc("lendo")], false, false],
    ["a failed document alone", "", [], [doc("erro")], false, false],
    ["a read document alone", "", [], [doc("pronto")], false, true],
    ["text while the answer streams", "oi", [], [], true, false],
  ])("%s", (_, text, images, documents, busy, allowed) => {
    expect(canSend(text, { images, documents, reading: documents.some((d) => d.state === "lendo") }, busy)).toBe(allowed);
  });
});

describe("sizes", () => {
  it.each([
    [512, "en", "512 B"],
    [1536, "en", "1.5 KB"],
    [1536, "pt", "1,5 KB"],
    [5 * 1024 * 1024 + 200_000, "en", "5.2 MB"],
    [1024 * 1024, "pt", "1 MB"],
  ])("%d bytes in %s read %s", (n, language, text) => expect(readableSize(n, language)).toBe(text));
});

describe("search sources", () => {
  it.each([
    ["nothing stored", null, []],
    ["an unreadable value", "{oops", []],
    ["a value that is not a list", JSON.stringify({ c: "notes" }), []],
    ["unknown kinds, out of order", JSON.stringify({ c: ["notebook", "x", "transcript"] }), ["transcript", "notebook"]],
    ["a stored array", JSON.stringify(["notes"]), []],
  ])("reads %s", (_, stored, expected) => {
    if (stored !== null) localStorage.setItem(SOURCES_KEY, stored);
    expect(sourcesOf("c")).toEqual(expected);
  });

  it("stores the kinds in the fixed order, keeping the other chats", () => {
    storeSources(null, ["notes"]);
    storeSources("c", ["notebook", "transcript"]);
    expect(JSON.parse(localStorage.getItem(SOURCES_KEY)!)).toEqual({ __nova__: ["notes"], c: ["transcript", "notebook"] });
  });
});

describe("dictated text", () => {
  it("orders turns by number, unnumbered ones after, each final one taking a new place", () => {
    const t = new Turns();
    t.add(2, "b", true);
    t.add(1, "a", true);
    t.add(null, "c", false);
    expect(t.add(null, "c", true)).toBe("a b c");
    t.add(null, "  ", false);
    expect(t.add(null, "d", false)).toBe("a b c d");
  });
  it.each([
    ["Hello  ", "world", "Hello world"],
    ["Hello", "", "Hello"],
    ["  ", "world", "world"],
  ])("%j then %j shows %j", (base, text, joined) => expect(joinDictation(base, text)).toBe(joined));
});

describe("the composer", () => {
  function Composer({ onSend, busy = false }: { onSend: SendMessage; busy?: boolean }) {
    const attachments = useAttachments(fakeDecoder(10, 10).decode);
    const [sources, setSources] = useState<SourceKind[]>(["transcript", "notebook"]);
    return (
      <>
        <ChatComposer attachments={attachments} busy={busy} onSend={onSend} sources={sources} onSourcesChange={setSources} />
        <output data-testid="fontes-escolhidas">{sources.join(",")}</output>
      </>
    );
  }
  function mount(busy = false) {
    const onSend = vi.fn<SendMessage>();
    const r = render(
      <Tooltip.Provider>
        <Composer onSend={onSend} busy={busy} />
      </Tooltip.Provider>,
    );
    return { onSend, ...r };
  }
  const box = () => screen.getByTestId("texto-do-chat") as HTMLTextAreaElement;

  it("sends on Enter, but not on Shift+Enter or while an input method composes", () => {
    const { onSend } = mount();
    fireEvent.change(box(), { target: { value: " oi " } });
    fireEvent.keyDown(box(), { key: "Enter", shiftKey: true });
    fireEvent.keyDown(box(), { key: "Enter", isComposing: true });
    expect(onSend).not.toHaveBeenCalled();
    fireEvent.keyDown(box(), { key: "Enter" });
    expect(onSend).toHaveBeenCalledWith("oi", [], []);
    expect(box().value).toBe("");
  });

  it("attaches pasted files instead of inserting them", async () => {
    mount();
    const event = fireEvent.paste(box(), { clipboardData: { files: [file("print.png", "image/png")] } });
    expect(event).toBe(false);
    await settle();
    expect(screen.getAllByTestId("miniatura")).toHaveLength(1);
    expect(screen.getByTestId("enviar")).toBeEnabled();
  });

  it("checking a kind keeps the menu open and the fixed order", async () => {
    mount();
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
    const { onSend } = mount();
    fireEvent.change(box(), { target: { value: "Hello  " } });
    fireEvent.click(screen.getByTestId("ditar"));
    expect(callsOf("chat_dictation_start").map((c) => c.args)).toEqual([{ lang: "en" }]);
    expect(screen.getByTestId("linhas-da-caixa")).toHaveTextContent("Opening the microphone…");
    await settle();
    expect(screen.getByTestId("ditar")).toHaveAttribute("data-state", "ouvindo");
    await act(() => emit("chat:dictation", { kind: "turn", turn: 1, text: "world", final: false }));
    await act(() => emit("audio:level", { channel: "mic", level: 0.5, silentMs: 0 }));
    expect(box().value).toBe("Hello world");
    expect(box().readOnly).toBe(true);
    expect(screen.getByTestId("halo").style.transform).toBe("scale(1.45)");
    fireEvent.keyDown(box(), { key: "Enter" });
    expect(callsOf("chat_dictation_stop")).toHaveLength(1);
    expect(screen.getByTestId("linhas-da-caixa")).toHaveTextContent("Finishing the sentence…");
    expect(onSend).not.toHaveBeenCalled();
    await act(() => emit("chat:dictation", { kind: "end", reason: "silencio" }));
    expect(onSend).toHaveBeenCalledWith("Hello world", [], []);
    expect(box().readOnly).toBe(false);
    expect(within(screen.getByTestId("linhas-da-caixa")).getByTestId("aviso-do-ditado")).toHaveTextContent(
      "Dictation stopped after 30 seconds without speech.",
    );
  });

  it.each([
    ["a refused start", () => answer("chat_dictation_start", () => Promise.reject("dictation_busy")), null, "There's already a dictation open in another chat."],
    ["an error event", () => answer("chat_dictation_start", null), { kind: "error", code: "nunca" }, "Couldn't start dictation. Try again."],
  ])("%s leaves its notice", async (_, arrange, event, text) => {
    arrange();
    mount();
    fireEvent.click(screen.getByTestId("ditar"));
    await settle();
    if (event) await act(() => emit("chat:dictation", event));
    expect(screen.getByTestId("ditar")).toHaveAttribute("data-state", "parado");
    expect(screen.getByTestId("aviso-do-ditado")).toHaveTextContent(text);
  });

  it("Escape stops listening and leaving the composer stops the microphone", async () => {
    answer("chat_dictation_start", null);
    answer("chat_dictation_stop", null);
    const { unmount } = mount();
    fireEvent.click(screen.getByTestId("ditar"));
    await settle();
    fireEvent.keyDown(box(), { key: "Escape" });
    expect(callsOf("chat_dictation_stop")).toHaveLength(1);
    await act(() => emit("chat:dictation", { kind: "end", reason: "pedido" }));
    fireEvent.click(screen.getByTestId("ditar"));
    await settle();
    unmount();
    expect(callsOf("chat_dictation_stop")).toHaveLength(2);
  });

  it("shows a document's chip by state, with its short error and the full one under the box", async () => {
    answer("chat_read_file", ({ name }: Record<string, unknown>) => (name === "plano.xlsx" ? { ...readFile(name), kind: "excel", size: 2048, cut: true } : Promise.reject("arquivo_antigo")));
    mount();
    const picker = screen.getByTestId("seletor-de-arquivos") as HTMLInputElement;
    fireEvent.change(picker, { target: { files: [file("plano.xlsx", "application/x", 2048), file("velho.doc", "application/msword")] } });
    expect(screen.getAllByTestId("linha-do-documento").map((l) => l.textContent)).toEqual(["Reading…", "Reading…"]);
    expect(screen.getByTestId("enviar")).toBeDisabled();
    await settle();
    expect(screen.getAllByTestId("linha-do-documento").map((l) => l.textContent)).toEqual(["2 KB · partly read", "Old Office format"]);
    expect(screen.getByTestId("documentos-falhos")).toHaveTextContent("velho.doc: This is the old Office format.");
    expect(screen.getByTestId("enviar")).toBeEnabled();
  });
});
