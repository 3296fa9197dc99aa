import { EditorView } from "@codemirror/view";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import type { NoticeToSend } from "../server";
import type { ImageCodec } from "../../noteEditor/images";
import { createProperty } from "./properties";
import { Kanban } from "./document";
import { COPIED_MS, CardPanel, type PanelContext } from "./CardPanel";

/** Reads any file as a tiny data URL of its type and decodes it as a 10 × 10 picture. */
const CODEC: ImageCodec = {
  readDataUrl: async (f) => `data:${f.type};base64,AAAA`,
  decode: async () => ({ width: 10, height: 10, encode: (_w, _h, type) => `data:${type};base64,AAAA`, close: () => undefined }),
};

const ANA = { email: "ana.souza@zel.app", name: "Ana Souza" };
const BRUNO = { email: "bruno.lima@zel.app", name: "Bruno Lima" };
const CARLA = { email: "carla.dias@zel.app", name: "Carla Dias" };

function mount(k = new Kanban(new Y.Doc()), people = [ANA, BRUNO]) {
  const [a] = k.createColumns(["A fazer", "Feito"]);
  const id = k.addCard(a, "Escrever o briefing");
  const notices: NoticeToSend[] = [];
  const copied: string[] = [];
  const stored: string[] = [];
  const deleted: string[] = [];
  const failure = { code: null as string | null };
  const context: PanelContext = {
    me: ANA,
    people,
    notify: (x) => notices.push(x),
    copy: (t) => void copied.push(t),
    now: () => new Date(2026, 4, 4, 9, 7).getTime(),
    codec: CODEC,
    storeFile: async (id) => {
      if (failure.code) return failure.code;
      stored.push(id);
      return null;
    },
    deleteFiles: (ids) => deleted.push(...ids),
  };
  const close = vi.fn();
  const draw = () => <CardPanel kanban={k} cardId={id} prefix="PM" revision={k.doc.store.clients.size + Math.random()} context={context} close={close} />;
  const r = render(draw());
  const redraw = () => r.rerender(draw());
  return { k, id, notices, copied, close, redraw, stored, deleted, failure };
}

afterEach(() => vi.useRealTimers());

describe("the card panel", () => {
  it("saves the title trimmed on Enter, keeps it when blank, and Esc restores", () => {
    const { k, id, redraw, close } = mount();
    const field = screen.getByTestId<HTMLInputElement>("titulo-no-painel");
    fireEvent.change(field, { target: { value: "  Novo título  " } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(k.card(id)!.title).toBe("Novo título");
    redraw();
    fireEvent.change(field, { target: { value: "   " } });
    fireEvent.blur(field);
    expect(k.card(id)!.title).toBe("Novo título");
    fireEvent.change(field, { target: { value: "Descartado" } });
    fireEvent.keyDown(field, { key: "Escape" });
    fireEvent.blur(field);
    expect(k.card(id)!.title).toBe("Novo título");
    expect(field.value).toBe("Novo título");
    expect(close).not.toHaveBeenCalled(); // Esc restored the title, the panel stays
  });

  it("tells only people assigned (not unassigned, not oneself)", () => {
    const { notices, redraw } = mount();
    fireEvent.click(screen.getByTestId("lado-membros"));
    const box = (i: number) => screen.getAllByTestId("responsavel-no-painel")[i];
    fireEvent.click(box(1));
    redraw();
    expect(screen.getByTestId("responsaveis-no-painel")).toHaveTextContent("Bruno Lima");
    fireEvent.click(box(1));
    redraw();
    fireEvent.click(box(0));
    expect(notices).toEqual([{ kind: "assigned", cardId: expect.any(String), cardTitle: "Escrever o briefing", para: [BRUNO.email] }]);
  });

  it("mentions and tells only the people picked from the suggestions; an edit tells only the newly picked", () => {
    const { k, id, notices, redraw } = mount(undefined, [ANA, BRUNO, CARLA]);
    const comment = (text: string) => k.card(id)!.comments.find((c) => c.text === text)!;
    const box = screen.getByTestId<HTMLTextAreaElement>("novo-comentario");
    const pick = (typed: string) => {
      fireEvent.change(box, { target: { value: typed } });
      fireEvent.keyDown(box, { key: "Enter" });
    };
    // Names typed by hand are only text.
    fireEvent.change(box, { target: { value: "@Bruno Lima e @Carla Dias, podem revisar?" } });
    fireEvent.keyDown(box, { key: "Enter" });
    expect(k.card(id)!.comments).toHaveLength(0);
    fireEvent.keyDown(box, { key: "Enter", ctrlKey: true });
    redraw();
    expect(comment("@Bruno Lima e @Carla Dias, podem revisar?").mentions).toEqual([]);
    expect(notices).toEqual([]);

    // Bruno picked, Carla typed: only Bruno; the picked list starts again with the next comment.
    pick("@bru");
    expect(box.value).toBe("@Bruno Lima ");
    fireEvent.change(box, { target: { value: "@Bruno Lima e @Carla Dias, hoje?" } });
    fireEvent.keyDown(box, { key: "Enter", ctrlKey: true });
    redraw();
    expect(comment("@Bruno Lima e @Carla Dias, hoje?").mentions).toEqual([BRUNO]);
    expect(notices.map((e) => [e.kind, e.para])).toEqual([["mention", [BRUNO.email]]]);
    fireEvent.change(box, { target: { value: "@Bruno Lima de novo" } });
    fireEvent.keyDown(box, { key: "Enter", ctrlKey: true });
    redraw();
    expect(comment("@Bruno Lima de novo").mentions).toEqual([]);
    expect(notices).toHaveLength(1);

    // The edit keeps Bruno without telling him again, and tells Carla once she is picked.
    const edited = comment("@Bruno Lima e @Carla Dias, hoje?");
    fireEvent.click(within(screen.getAllByTestId("comentario").find((li) => li.textContent!.includes(edited.text))!).getByText("Edit"));
    const editBox = screen.getByTestId<HTMLTextAreaElement>("editar-comentario");
    fireEvent.change(editBox, { target: { value: "@Bruno Lima, hoje? @car" } });
    fireEvent.keyDown(editBox, { key: "Enter" });
    expect(editBox.value).toBe("@Bruno Lima, hoje? @Carla Dias ");
    fireEvent.keyDown(editBox, { key: "Enter", ctrlKey: true });
    redraw();
    expect(k.card(id)!.comments.find((c) => c.id === edited.id)!.mentions).toEqual([BRUNO, CARLA]);
    expect(notices.map((e) => [e.kind, e.para])).toEqual([
      ["mention", [BRUNO.email]],
      ["mention", [CARLA.email]],
    ]);

    fireEvent.click(screen.getAllByTestId("apagar-comentario")[0]);
    redraw();
    expect(k.card(id)!.comments).toHaveLength(3);
    fireEvent.click(screen.getAllByTestId("apagar-comentario")[0]);
    expect(k.card(id)!.comments).toHaveLength(2);
  });

  it("copies the identifier and shows Copied for a moment", async () => {
    vi.useFakeTimers();
    const { copied } = mount();
    await act(async () => fireEvent.click(screen.getByTestId("copiar-identificador")));
    expect(copied).toEqual(["PM-1"]);
    expect(screen.getByTestId("copiar-identificador").textContent).toBe("Copied");
    act(() => vi.advanceTimersByTime(COPIED_MS));
    expect(screen.getByTestId("copiar-identificador").textContent).toBe("PM-1");
  });

  it("deletes the card on a second click, and closes when its card disappears", () => {
    const { k, id, close, redraw } = mount();
    fireEvent.click(screen.getByTestId("apagar-cartao"));
    expect(k.card(id)).not.toBeNull();
    fireEvent.click(screen.getByTestId("apagar-cartao"));
    expect(k.card(id)).toBeNull();
    redraw();
    expect(close).toHaveBeenCalled();
  });

  it("attaches images: the first becomes the cover, removing it clears it, refusals show their code, deleting the card deletes the files", async () => {
    const { k, id, redraw, stored, deleted, failure } = mount();
    const pick = (...files: File[]) => act(async () => fireEvent.change(screen.getByTestId("escolher-anexo"), { target: { files } }));
    await pick(new File(["x"], "notas.txt", { type: "text/plain" }));
    expect(screen.getByRole("alert").textContent).toBe("Only images can be attached to a card.");
    await pick(new File([new Uint8Array(10 * 1024 * 1024 + 1)], "enorme.gif", { type: "image/gif" }));
    expect(screen.getByRole("alert").textContent).toBe("The image is larger than 10 MB.");
    await pick(new File(["x"], "tela.png", { type: "image/png" }), new File(["x"], "outra.png", { type: "image/png" }));
    // A screenshot pasted without text is named after the moment it came in.
    await act(async () =>
      fireEvent.paste(screen.getByTestId("titulo-no-painel"), { clipboardData: { getData: () => "", files: [new File(["x"], "image.png", { type: "image/png" })] } }),
    );
    redraw();
    const attachments = k.card(id)!.attachments;
    expect(attachments.map((a) => a.name)).toEqual(["tela.png", "outra.png", "print-2026-05-04-0907.png"]);
    expect(attachments.every((a) => /^[0-9a-f]{32}$/.test(a.id) && a.type === "image/png")).toBe(true);
    expect(k.card(id)!.cover).toBe(attachments[0].id);
    fireEvent.click(screen.getByLabelText("Remove tela.png"));
    expect(k.card(id)!.cover).toBeNull();
    expect(deleted).toEqual([attachments[0].id]);
    redraw();

    failure.code = "tooLarge";
    await pick(new File(["x"], "grande.png", { type: "image/png" }));
    expect(screen.getByRole("alert").textContent).toBe("The file is too large.");
    expect(stored).toHaveLength(3);

    fireEvent.click(screen.getByTestId("apagar-cartao"));
    fireEvent.click(screen.getByTestId("apagar-cartao"));
    expect(deleted).toEqual([attachments[0].id, attachments[1].id, attachments[2].id]);
  });

  it("keeps labels, due date, attachment and deleting in the Add to card column, one Tab stop walked with the arrows", () => {
    const k = new Kanban(new Y.Doc());
    const urgent = k.createLabel("Urgente", "vermelho");
    const { id, redraw } = mount(k);
    const column = screen.getByRole("toolbar", { name: "Add to card" });
    const buttons = within(column).getAllByRole("button");
    expect(buttons.map((b) => b.textContent)).toEqual(["Members", "Labels", "Due date", "Attachment", "Delete card"]);
    expect(buttons.map((b) => b.tabIndex)).toEqual([0, -1, -1, -1, -1]);
    buttons[0].focus();
    fireEvent.keyDown(buttons[0], { key: "ArrowDown" });
    expect(document.activeElement).toBe(buttons[1]);
    fireEvent.keyDown(buttons[1], { key: "End" });
    expect(document.activeElement).toBe(buttons[4]);
    fireEvent.keyDown(buttons[4], { key: "ArrowDown" });
    expect(document.activeElement).toBe(buttons[0]);
    fireEvent.keyDown(buttons[0], { key: "ArrowUp" });
    expect(document.activeElement).toBe(buttons[4]);
    expect(buttons.map((b) => b.tabIndex)).toEqual([-1, -1, -1, -1, 0]);

    fireEvent.click(buttons[1]);
    fireEvent.click(screen.getByTestId("etiqueta-no-painel"));
    expect(k.card(id)!.labels).toEqual([urgent]);
    fireEvent.click(buttons[2]);
    fireEvent.change(screen.getByTestId("prazo-do-cartao"), { target: { value: "2026-05-04" } });
    redraw();
    expect(k.card(id)!.due).toBe("2026-05-04");
    expect(screen.getByTestId("prazo-no-painel")).toHaveTextContent("2026-05-04");
    fireEvent.click(screen.getByText("Remove the due date"));
    expect(k.card(id)!.due).toBeNull();

    // Deleting is armed by the first click and disarmed by leaving the button.
    fireEvent.click(screen.getByTestId("apagar-cartao"));
    fireEvent.blur(screen.getByTestId("apagar-cartao"));
    fireEvent.click(screen.getByTestId("apagar-cartao"));
    expect(k.card(id)).not.toBeNull();
  });

  it("edits the description as the card's shared text, and shows what a co-editor writes", async () => {
    const k = new Kanban(new Y.Doc());
    const other = new Kanban(new Y.Doc());
    k.doc.on("update", (u: Uint8Array, origin: unknown) => origin !== "fora" && Y.applyUpdate(other.doc, u, "fora"));
    other.doc.on("update", (u: Uint8Array, origin: unknown) => origin !== "fora" && Y.applyUpdate(k.doc, u, "fora"));
    const { id } = mount(k);
    const view = EditorView.findFromDOM(screen.getByTestId("descricao-do-cartao").querySelector<HTMLElement>(".cm-editor")!)!;
    act(() => view.dispatch({ changes: { from: 0, insert: "Objetivo: **lançar** em maio" } }));
    expect(other.card(id)!.description).toBe("Objetivo: **lançar** em maio");
    expect(k.card(id)!.hasDescription).toBe(true);

    act(() => other.description(id)!.insert(0, "## Contexto\n"));
    expect(view.state.doc.toString()).toBe("## Contexto\nObjetivo: **lançar** em maio");
    expect(view.contentDOM.getAttribute("aria-label")).toBe("Description");
  });

  it("gives a card made before descriptions existed its shared text when opened", () => {
    const k = new Kanban(new Y.Doc());
    const [a] = k.createColumns(["A"]);
    const old = k.addCard(a, "Antigo");
    k.transact(() => (k.cards.get(old) as Y.Map<unknown>).delete("descricao"));
    render(<CardPanel kanban={k} cardId={old} prefix="" revision={0} context={{ me: ANA, people: [], notify: () => undefined, copy: () => undefined }} close={() => undefined} />);
    expect((k.cards.get(old) as Y.Map<unknown>).get("descricao")).toBeInstanceOf(Y.Text);
    expect(screen.getByTestId("descricao-do-cartao").querySelector(".cm-editor")).not.toBeNull();
  });

  it("offers the board's people to a person property, and takes a typed e-mail", () => {
    const k = new Kanban(new Y.Doc());
    const r = createProperty(k, { name: "Revisor", type: "pessoa" });
    const p = "id" in r ? r.id : "";
    const { id, redraw } = mount(k);
    fireEvent.click(screen.getByText("Show empty properties (1)"));
    fireEvent.click(screen.getByRole("checkbox", { name: "Bruno Lima" }));
    redraw();
    const field = screen.getByRole("textbox", { name: "Another e-mail" });
    fireEvent.change(field, { target: { value: "Carla@Fora.com, sem-arroba" } });
    fireEvent.blur(field);
    const keys = [...(k.cards.get(id) as Y.Map<unknown>).keys()].filter((c) => c.startsWith("m:")).sort();
    expect(keys).toEqual([`m:${p}:bruno.lima@zel.app`, `m:${p}:carla@fora.com`]);
  });

  it("adds checklist items, edits one in place (Enter saves trimmed, blank keeps, Esc gives up) and removes it", () => {
    const { k, id, redraw } = mount();
    const newItem = screen.getByTestId("novo-item");
    fireEvent.change(newItem, { target: { value: "  Revisar textos " } });
    fireEvent.keyDown(newItem, { key: "Enter" });
    redraw();
    const edit = (value: string, key: string) => {
      fireEvent.click(screen.getByTestId("texto-do-item"));
      const field = screen.getByTestId("editar-item");
      fireEvent.change(field, { target: { value } });
      fireEvent.keyDown(field, { key });
      redraw();
      return k.card(id)!.checklist.map((i) => i.text);
    };
    expect(edit("  Revisar os textos  ", "Enter")).toEqual(["Revisar os textos"]);
    expect(edit("   ", "Enter")).toEqual(["Revisar os textos"]);
    expect(edit("Descartado", "Escape")).toEqual(["Revisar os textos"]);
    expect(screen.getByTestId("texto-do-item")).toHaveTextContent("Revisar os textos");
    fireEvent.click(screen.getByRole("button", { name: "Remove “Revisar os textos”" }));
    expect(k.card(id)!.checklist).toEqual([]);
  });

  it("suggests people after @ (not the writer), writes the one chosen with the keys, and Esc closes only the list", () => {
    const { k, id, notices, close } = mount();
    const box = screen.getByTestId<HTMLTextAreaElement>("novo-comentario");
    fireEvent.change(box, { target: { value: "Oi @" } });
    expect(screen.queryByTestId("sugestoes-de-mencao")).toBeNull();
    fireEvent.change(box, { target: { value: "Oi @a" } });
    expect(screen.getAllByTestId("sugestao-de-mencao").map((o) => o.textContent)).toEqual([`Bruno Lima ${BRUNO.email}`]);
    fireEvent.keyDown(box, { key: "Escape" });
    expect(screen.queryByTestId("sugestoes-de-mencao")).toBeNull();
    expect(close).not.toHaveBeenCalled();
    fireEvent.change(box, { target: { value: "Oi @li" } });
    expect(document.getElementById(box.getAttribute("aria-activedescendant")!)).toHaveTextContent("Bruno Lima");
    fireEvent.keyDown(box, { key: "ArrowDown" });
    fireEvent.keyDown(box, { key: "Enter" });
    expect(box.value).toBe("Oi @Bruno Lima ");
    fireEvent.change(box, { target: { value: "Oi @Bruno Lima pode ver?" } });
    fireEvent.keyDown(box, { key: "Enter", ctrlKey: true });
    expect(k.card(id)!.comments.map((c) => c.mentions)).toEqual([[{ email: BRUNO.email, name: "Bruno Lima" }]]);
    expect(notices.map((e) => [e.kind, e.para])).toEqual([["mention", [BRUNO.email]]]);
  });
});
