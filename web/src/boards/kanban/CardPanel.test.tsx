import { EditorView } from "@codemirror/view";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import type { AvisoParaEnviar } from "../servidor";
import type { ImageCodec } from "../../noteEditor/images";
import { criarPropriedade } from "./properties";
import { Kanban } from "./document";
import { COPIADO_MS, PainelDoCartao, type ContextoDoPainel } from "./CardPanel";

/** Reads any file as a tiny data URL of its type and decodes it as a 10 × 10 picture. */
const CODEC: ImageCodec = {
  readDataUrl: async (f) => `data:${f.type};base64,AAAA`,
  decode: async () => ({ width: 10, height: 10, encode: (_w, _h, tipo) => `data:${tipo};base64,AAAA`, close: () => undefined }),
};

const ANA = { email: "ana.souza@zel.app", nome: "Ana Souza" };
const BRUNO = { email: "bruno.lima@zel.app", nome: "Bruno Lima" };

function montar(k = new Kanban(new Y.Doc())) {
  const [a] = k.criarColunas(["A fazer", "Feito"]);
  const id = k.adicionarCartao(a, "Escrever o briefing");
  const enviados: AvisoParaEnviar[] = [];
  const copiados: string[] = [];
  const guardados: string[] = [];
  const apagados: string[] = [];
  const falha = { codigo: null as string | null };
  const contexto: ContextoDoPainel = {
    eu: ANA,
    pessoas: [ANA, BRUNO],
    avisar: (x) => enviados.push(x),
    copiar: (t) => void copiados.push(t),
    agora: () => new Date(2026, 4, 4, 9, 7).getTime(),
    codec: CODEC,
    guardarArquivo: async (id) => {
      if (falha.codigo) return falha.codigo;
      guardados.push(id);
      return null;
    },
    apagarArquivos: (ids) => apagados.push(...ids),
  };
  const fechar = vi.fn();
  const desenhar = () => <PainelDoCartao kanban={k} cartaoId={id} prefixo="PM" revisao={k.doc.store.clients.size + Math.random()} contexto={contexto} fechar={fechar} />;
  const r = render(desenhar());
  const redesenhar = () => r.rerender(desenhar());
  return { k, id, enviados, copiados, fechar, redesenhar, guardados, apagados, falha };
}

afterEach(() => vi.useRealTimers());

describe("the card panel", () => {
  it("saves the title trimmed on Enter, keeps it when blank, and Esc restores", () => {
    const { k, id, redesenhar, fechar } = montar();
    const campo = screen.getByTestId<HTMLInputElement>("titulo-no-painel");
    fireEvent.change(campo, { target: { value: "  Novo título  " } });
    fireEvent.keyDown(campo, { key: "Enter" });
    expect(k.cartao(id)!.texto).toBe("Novo título");
    redesenhar();
    fireEvent.change(campo, { target: { value: "   " } });
    fireEvent.blur(campo);
    expect(k.cartao(id)!.texto).toBe("Novo título");
    fireEvent.change(campo, { target: { value: "Descartado" } });
    fireEvent.keyDown(campo, { key: "Escape" });
    fireEvent.blur(campo);
    expect(k.cartao(id)!.texto).toBe("Novo título");
    expect(campo.value).toBe("Novo título");
    expect(fechar).not.toHaveBeenCalled(); // Esc restored the title, the panel stays
  });

  it("tells only people assigned (not unassigned, not oneself)", () => {
    const { enviados, redesenhar } = montar();
    fireEvent.click(screen.getByTestId("lado-membros"));
    const caixa = (i: number) => screen.getAllByTestId("responsavel-no-painel")[i];
    fireEvent.click(caixa(1));
    redesenhar();
    expect(screen.getByTestId("responsaveis-no-painel")).toHaveTextContent("Bruno Lima");
    fireEvent.click(caixa(1));
    redesenhar();
    fireEvent.click(caixa(0));
    expect(enviados).toEqual([{ kind: "assigned", cardId: expect.any(String), cardTitle: "Escrever o briefing", para: [BRUNO.email] }]);
  });

  it("a comment tells the people it mentions; an edit tells only the newly mentioned", () => {
    const { k, id, enviados, redesenhar } = montar();
    const caixa = screen.getByTestId("novo-comentario");
    fireEvent.change(caixa, { target: { value: "@Bruno Lima pode revisar?" } });
    fireEvent.keyDown(caixa, { key: "Enter" });
    expect(k.cartao(id)!.comentarios).toHaveLength(0);
    fireEvent.keyDown(caixa, { key: "Enter", ctrlKey: true });
    redesenhar();
    expect(enviados.map((e) => [e.kind, e.para])).toEqual([["mention", [BRUNO.email]]]);

    fireEvent.click(screen.getByText("Edit"));
    const edicao = screen.getByTestId("editar-comentario");
    fireEvent.change(edicao, { target: { value: "@Bruno Lima pode revisar hoje?" } });
    fireEvent.keyDown(edicao, { key: "Enter", ctrlKey: true });
    redesenhar();
    expect(k.cartao(id)!.comentarios[0].texto).toBe("@Bruno Lima pode revisar hoje?");
    expect(enviados).toHaveLength(1);

    fireEvent.click(screen.getByTestId("apagar-comentario"));
    redesenhar();
    expect(k.cartao(id)!.comentarios).toHaveLength(1);
    fireEvent.click(screen.getByTestId("apagar-comentario"));
    expect(k.cartao(id)!.comentarios).toHaveLength(0);
  });

  it("copies the identifier and shows Copied for a moment", async () => {
    vi.useFakeTimers();
    const { copiados } = montar();
    await act(async () => fireEvent.click(screen.getByTestId("copiar-identificador")));
    expect(copiados).toEqual(["PM-1"]);
    expect(screen.getByTestId("copiar-identificador").textContent).toBe("Copied");
    act(() => vi.advanceTimersByTime(COPIADO_MS));
    expect(screen.getByTestId("copiar-identificador").textContent).toBe("PM-1");
  });

  it("deletes the card on a second click, and closes when its card disappears", () => {
    const { k, id, fechar, redesenhar } = montar();
    fireEvent.click(screen.getByTestId("apagar-cartao"));
    expect(k.cartao(id)).not.toBeNull();
    fireEvent.click(screen.getByTestId("apagar-cartao"));
    expect(k.cartao(id)).toBeNull();
    redesenhar();
    expect(fechar).toHaveBeenCalled();
  });

  it("attaches images: the first becomes the cover, removing it clears it, refusals show their code, deleting the card deletes the files", async () => {
    const { k, id, redesenhar, guardados, apagados, falha } = montar();
    const escolher = (...arquivos: File[]) => act(async () => fireEvent.change(screen.getByTestId("escolher-anexo"), { target: { files: arquivos } }));
    await escolher(new File(["x"], "notas.txt", { type: "text/plain" }));
    expect(screen.getByRole("alert").textContent).toBe("Only images can be attached to a card.");
    await escolher(new File([new Uint8Array(10 * 1024 * 1024 + 1)], "enorme.gif", { type: "image/gif" }));
    expect(screen.getByRole("alert").textContent).toBe("The image is larger than 10 MB.");
    await escolher(new File(["x"], "tela.png", { type: "image/png" }), new File(["x"], "outra.png", { type: "image/png" }));
    // A screenshot pasted without text is named after the moment it came in.
    await act(async () =>
      fireEvent.paste(screen.getByTestId("titulo-no-painel"), { clipboardData: { getData: () => "", files: [new File(["x"], "image.png", { type: "image/png" })] } }),
    );
    redesenhar();
    const anexos = k.cartao(id)!.anexos;
    expect(anexos.map((a) => a.nome)).toEqual(["tela.png", "outra.png", "print-2026-05-04-0907.png"]);
    expect(anexos.every((a) => /^[0-9a-f]{32}$/.test(a.id) && a.tipo === "image/png")).toBe(true);
    expect(k.cartao(id)!.capa).toBe(anexos[0].id);
    fireEvent.click(screen.getByLabelText("Remove tela.png"));
    expect(k.cartao(id)!.capa).toBeNull();
    expect(apagados).toEqual([anexos[0].id]);
    redesenhar();

    falha.codigo = "tooLarge";
    await escolher(new File(["x"], "grande.png", { type: "image/png" }));
    expect(screen.getByRole("alert").textContent).toBe("The file is too large.");
    expect(guardados).toHaveLength(3);

    fireEvent.click(screen.getByTestId("apagar-cartao"));
    fireEvent.click(screen.getByTestId("apagar-cartao"));
    expect(apagados).toEqual([anexos[0].id, anexos[1].id, anexos[2].id]);
  });

  it("keeps labels, due date, attachment and deleting in the Add to card column, one Tab stop walked with the arrows", () => {
    const k = new Kanban(new Y.Doc());
    const urgente = k.criarEtiqueta("Urgente", "vermelho");
    const { id, redesenhar } = montar(k);
    const coluna = screen.getByRole("toolbar", { name: "Add to card" });
    const botoes = within(coluna).getAllByRole("button");
    expect(botoes.map((b) => b.textContent)).toEqual(["Members", "Labels", "Due date", "Attachment", "Delete card"]);
    expect(botoes.map((b) => b.tabIndex)).toEqual([0, -1, -1, -1, -1]);
    botoes[0].focus();
    fireEvent.keyDown(botoes[0], { key: "ArrowDown" });
    expect(document.activeElement).toBe(botoes[1]);
    fireEvent.keyDown(botoes[1], { key: "End" });
    expect(document.activeElement).toBe(botoes[4]);
    fireEvent.keyDown(botoes[4], { key: "ArrowDown" });
    expect(document.activeElement).toBe(botoes[0]);
    fireEvent.keyDown(botoes[0], { key: "ArrowUp" });
    expect(document.activeElement).toBe(botoes[4]);
    expect(botoes.map((b) => b.tabIndex)).toEqual([-1, -1, -1, -1, 0]);

    fireEvent.click(botoes[1]);
    fireEvent.click(screen.getByTestId("etiqueta-no-painel"));
    expect(k.cartao(id)!.etiquetas).toEqual([urgente]);
    fireEvent.click(botoes[2]);
    fireEvent.change(screen.getByTestId("prazo-do-cartao"), { target: { value: "2026-05-04" } });
    redesenhar();
    expect(k.cartao(id)!.prazo).toBe("2026-05-04");
    expect(screen.getByTestId("prazo-no-painel")).toHaveTextContent("2026-05-04");
    fireEvent.click(screen.getByText("Remove the due date"));
    expect(k.cartao(id)!.prazo).toBeNull();

    // Deleting is armed by the first click and disarmed by leaving the button.
    fireEvent.click(screen.getByTestId("apagar-cartao"));
    fireEvent.blur(screen.getByTestId("apagar-cartao"));
    fireEvent.click(screen.getByTestId("apagar-cartao"));
    expect(k.cartao(id)).not.toBeNull();
  });

  it("edits the description as the card's shared text, and shows what a co-editor writes", async () => {
    const k = new Kanban(new Y.Doc());
    const outro = new Kanban(new Y.Doc());
    k.doc.on("update", (u: Uint8Array, origem: unknown) => origem !== "fora" && Y.applyUpdate(outro.doc, u, "fora"));
    outro.doc.on("update", (u: Uint8Array, origem: unknown) => origem !== "fora" && Y.applyUpdate(k.doc, u, "fora"));
    const { id } = montar(k);
    const view = EditorView.findFromDOM(screen.getByTestId("descricao-do-cartao").querySelector<HTMLElement>(".cm-editor")!)!;
    act(() => view.dispatch({ changes: { from: 0, insert: "Objetivo: **lançar** em maio" } }));
    expect(outro.cartao(id)!.descricao).toBe("Objetivo: **lançar** em maio");
    expect(k.cartao(id)!.temDescricao).toBe(true);

    act(() => outro.descricao(id)!.insert(0, "## Contexto\n"));
    expect(view.state.doc.toString()).toBe("## Contexto\nObjetivo: **lançar** em maio");
    expect(view.contentDOM.getAttribute("aria-label")).toBe("Description");
  });

  it("gives a card made before descriptions existed its shared text when opened", () => {
    const k = new Kanban(new Y.Doc());
    const [a] = k.criarColunas(["A"]);
    const antigo = k.adicionarCartao(a, "Antigo");
    k.mudar(() => (k.cartoes.get(antigo) as Y.Map<unknown>).delete("descricao"));
    render(<PainelDoCartao kanban={k} cartaoId={antigo} prefixo="" revisao={0} contexto={{ eu: ANA, pessoas: [], avisar: () => undefined, copiar: () => undefined }} fechar={() => undefined} />);
    expect((k.cartoes.get(antigo) as Y.Map<unknown>).get("descricao")).toBeInstanceOf(Y.Text);
    expect(screen.getByTestId("descricao-do-cartao").querySelector(".cm-editor")).not.toBeNull();
  });

  it("offers the board's people to a person property, and takes a typed e-mail", () => {
    const k = new Kanban(new Y.Doc());
    const r = criarPropriedade(k, { nome: "Revisor", tipo: "pessoa" });
    const p = "id" in r ? r.id : "";
    const { id, redesenhar } = montar(k);
    fireEvent.click(screen.getByText("Show empty properties (1)"));
    fireEvent.click(screen.getByRole("checkbox", { name: "Bruno Lima" }));
    redesenhar();
    const campo = screen.getByRole("textbox", { name: "Another e-mail" });
    fireEvent.change(campo, { target: { value: "Carla@Fora.com, sem-arroba" } });
    fireEvent.blur(campo);
    const chaves = [...(k.cartoes.get(id) as Y.Map<unknown>).keys()].filter((c) => c.startsWith("m:")).sort();
    expect(chaves).toEqual([`m:${p}:bruno.lima@zel.app`, `m:${p}:carla@fora.com`]);
  });

  it("adds checklist items, edits one in place (Enter saves trimmed, blank keeps, Esc gives up) and removes it", () => {
    const { k, id, redesenhar } = montar();
    const novo = screen.getByTestId("novo-item");
    fireEvent.change(novo, { target: { value: "  Revisar textos " } });
    fireEvent.keyDown(novo, { key: "Enter" });
    redesenhar();
    const editar = (valor: string, tecla: string) => {
      fireEvent.click(screen.getByTestId("texto-do-item"));
      const campo = screen.getByTestId("editar-item");
      fireEvent.change(campo, { target: { value: valor } });
      fireEvent.keyDown(campo, { key: tecla });
      redesenhar();
      return k.cartao(id)!.checklist.map((i) => i.texto);
    };
    expect(editar("  Revisar os textos  ", "Enter")).toEqual(["Revisar os textos"]);
    expect(editar("   ", "Enter")).toEqual(["Revisar os textos"]);
    expect(editar("Descartado", "Escape")).toEqual(["Revisar os textos"]);
    expect(screen.getByTestId("texto-do-item")).toHaveTextContent("Revisar os textos");
    fireEvent.click(screen.getByRole("button", { name: "Remove “Revisar os textos”" }));
    expect(k.cartao(id)!.checklist).toEqual([]);
  });

  it("suggests people after @ (not the writer), writes the one chosen with the keys, and Esc closes only the list", () => {
    const { k, id, enviados, fechar } = montar();
    const caixa = screen.getByTestId<HTMLTextAreaElement>("novo-comentario");
    fireEvent.change(caixa, { target: { value: "Oi @" } });
    expect(screen.queryByTestId("sugestoes-de-mencao")).toBeNull();
    fireEvent.change(caixa, { target: { value: "Oi @a" } });
    expect(screen.getAllByTestId("sugestao-de-mencao").map((o) => o.textContent)).toEqual([`Bruno Lima ${BRUNO.email}`]);
    fireEvent.keyDown(caixa, { key: "Escape" });
    expect(screen.queryByTestId("sugestoes-de-mencao")).toBeNull();
    expect(fechar).not.toHaveBeenCalled();
    fireEvent.change(caixa, { target: { value: "Oi @li" } });
    expect(document.getElementById(caixa.getAttribute("aria-activedescendant")!)).toHaveTextContent("Bruno Lima");
    fireEvent.keyDown(caixa, { key: "ArrowDown" });
    fireEvent.keyDown(caixa, { key: "Enter" });
    expect(caixa.value).toBe("Oi @Bruno Lima ");
    fireEvent.change(caixa, { target: { value: "Oi @Bruno Lima pode ver?" } });
    fireEvent.keyDown(caixa, { key: "Enter", ctrlKey: true });
    expect(k.cartao(id)!.comentarios.map((c) => c.mencoes)).toEqual([[{ email: BRUNO.email, nome: "Bruno Lima" }]]);
    expect(enviados.map((e) => [e.kind, e.para])).toEqual([["mention", [BRUNO.email]]]);
  });
});
