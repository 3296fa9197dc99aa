import { act, render } from "@testing-library/react";
import * as Y from "yjs";
import { fromBase64, toBase64 } from "../../lib/base64";
import { componentesDeKanban, COPIAR_MS, copiaEmTexto, importarRaias } from "./noteComponents";
import { Kanban } from "./document";
import { DO_DISCO, fonteDaNotaCompartilhada, fonteDeKanbansLocais, limparKanbansOrfaos, PESSOAS_VALEM_MS, SALVAR_MS, SOLTO_MS, type LigacaoLocal } from "./sources";

function ligacaoFalsa(inicial: string | null = null) {
  const l = {
    salvos: [] as string[],
    leituras: 0,
    projetosPedidos: 0,
    falhaAoSalvar: false,
    ligacao: null as unknown as LigacaoLocal,
  };
  l.ligacao = {
    ler: async () => {
      l.leituras++;
      return l.salvos.at(-1) ?? inicial;
    },
    salvar: async (_id, state) => {
      if (l.falhaAoSalvar) throw "interno";
      l.salvos.push(state);
      return null;
    },
    projetos: async () => {
      l.projetosPedidos++;
      return [
        { people: [{ email: "Bruno@Zel.App", name: "Bruno" }, { email: "ana@zel.app", name: "Ana" }, { email: null }] },
        { people: [{ email: "bruno@zel.app", name: "Outro Bruno" }, { email: "carla@zel.app", name: "" }] },
      ];
    },
    arquivos: () => ({ enviar: async () => undefined, baixar: async () => null, apagar: async () => undefined }),
  };
  return l;
}

const lido = (estado: string) => {
  const k = new Kanban(new Y.Doc());
  Y.applyUpdate(k.doc, fromBase64(estado)!);
  return k;
};

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("kanbans kept on this machine", () => {
  it("loads without saving back, saves 500 ms after the last change and once more on close", async () => {
    const antes = new Kanban(new Y.Doc());
    antes.criarColunas(["A"]);
    const l = ligacaoFalsa(toBase64(Y.encodeStateAsUpdate(antes.doc)));
    const fonte = fonteDeKanbansLocais(l.ligacao);
    const aberto = fonte.abrir("kanban0001");
    const outro = fonte.abrir("kanban0001");
    expect(outro.escopo).toBe(aberto.escopo);
    await vi.advanceTimersByTimeAsync(SALVAR_MS * 2);
    const k = aberto.escopo as Kanban;
    expect(k.raias().map((r) => r.titulo)).toEqual(["A"]);
    expect(l.salvos).toHaveLength(0);
    expect(l.leituras).toBe(1);

    k.adicionarColuna("B");
    await vi.advanceTimersByTimeAsync(SALVAR_MS - 1);
    k.adicionarColuna("C");
    await vi.advanceTimersByTimeAsync(SALVAR_MS - 1);
    expect(l.salvos).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(l.salvos).toHaveLength(1);
    expect(lido(l.salvos[0]).raias().map((r) => r.titulo)).toEqual(["A", "B", "C"]);

    k.adicionarColuna("D");
    aberto.soltar();
    expect(l.salvos).toHaveLength(1); // another view still holds it
    outro.soltar();
    await vi.advanceTimersByTimeAsync(0);
    expect(l.salvos).toHaveLength(2);
    expect(lido(l.salvos[1]).raias()).toHaveLength(4);
    // Opened again soon after: the same document, not read again.
    const de_novo = fonte.abrir("kanban0001");
    expect(de_novo.escopo).toBe(k);
    de_novo.soltar();
    await vi.advanceTimersByTimeAsync(SOLTO_MS);
    expect(fonte.abrir("kanban0001").escopo).not.toBe(k);
    expect(l.leituras).toBe(2);
  });

  it("saves nothing before the stored state is in, then the whole of it", async () => {
    const antes = new Kanban(new Y.Doc());
    antes.criarColunas(["Guardada"]);
    const l = ligacaoFalsa(toBase64(Y.encodeStateAsUpdate(antes.doc)));
    let soltarLeitura: () => void = () => undefined;
    const ler = l.ligacao.ler;
    l.ligacao.ler = (id) => new Promise((r) => (soltarLeitura = () => r(ler(id))));
    const fonte = fonteDeKanbansLocais(l.ligacao);
    const aberto = fonte.abrir("kanban0004");
    (aberto.escopo as Kanban).adicionarColuna("Nova");
    await vi.advanceTimersByTimeAsync(SALVAR_MS * 2);
    expect(l.salvos).toHaveLength(0);
    soltarLeitura();
    await vi.advanceTimersByTimeAsync(SALVAR_MS);
    expect(l.salvos).toHaveLength(1);
    expect(lido(l.salvos[0]).raias().map((r) => r.titulo).sort()).toEqual(["Guardada", "Nova"]);
    aberto.soltar();
  });

  it("logs a failed save, and reuses the projects' people for a minute", async () => {
    const l = ligacaoFalsa();
    l.falhaAoSalvar = true;
    const aviso = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const fonte = fonteDeKanbansLocais(l.ligacao);
    const aberto = fonte.abrir("kanban0002");
    (aberto.escopo as Kanban).adicionarColuna("A");
    await vi.advanceTimersByTimeAsync(SALVAR_MS);
    expect(aviso).toHaveBeenCalledWith("[kanban] não gravou:", "interno");
    aviso.mockRestore();
    aberto.soltar();

    expect(await fonte.pessoas()).toEqual([
      { email: "ana@zel.app", name: "Ana" },
      { email: "bruno@zel.app", name: "Bruno" },
      { email: "carla@zel.app", name: "" },
    ]);
    await fonte.pessoas();
    expect(l.projetosPedidos).toBe(1);
    await vi.advanceTimersByTimeAsync(PESSOAS_VALEM_MS);
    await fonte.pessoas();
    expect(l.projetosPedidos).toBe(2);
  });
});

describe("kanbans in a shared note", () => {
  it("live in the note's document under their id, and orphans are cleared with their files", () => {
    const doc = new Y.Doc();
    const fonte = fonteDaNotaCompartilhada(doc, null, "m1", async () => []);
    const vivo = fonte.abrir("vivo0001").escopo as Kanban;
    const orfao = fonte.abrir("orfao001").escopo as Kanban;
    importarRaias(vivo, [{ title: "A", cards: [{ text: "um", done: true }] }]);
    importarRaias(orfao, [{ title: "B", cards: [{ text: "dois", done: false }] }]);
    const card = orfao.raias()[0].cartoes[0].id;
    orfao.adicionarAnexo(card, { id: "f1", nome: "x.png", tipo: "image/png", em: 1, autor: "a@x" });
    expect(doc.share.has("kanban:vivo0001:colunas")).toBe(true);
    expect(copiaEmTexto(vivo)).toBe("## A\n- [x] um");

    const texto = "Notas\n```kanban\nid: vivo0001\n## A\n- [x] um\n```\n";
    expect(limparKanbansOrfaos(doc, texto)).toEqual(["f1"]);
    expect(orfao.raias()).toEqual([]);
    expect(vivo.raias()).toHaveLength(1);
  });

  it("hands the note its text copy 400 ms after a change made here and once on close, never for the disk's changes", async () => {
    const doc = new Y.Doc();
    const fonte = fonteDaNotaCompartilhada(doc, null, "m1", async () => []);
    const copias: string[] = [];
    const { unmount } = render(<componentesDeKanban.KanbanDaNota documentId="kanban0003" fonte={fonte} aoCopiar={(c) => copias.push(c)} acoes={null} />);
    const k = fonte.abrir("kanban0003").escopo as Kanban;
    await act(async () => {
      k.criarColunas(["Feito"]);
      await vi.advanceTimersByTimeAsync(COPIAR_MS - 1);
    });
    expect(copias).toEqual([]);
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(copias).toEqual(["## Feito"]);

    // A change that arrives from elsewhere is not copied.
    const fora = new Y.Doc();
    Y.applyUpdate(fora, Y.encodeStateAsUpdate(doc));
    new Kanban(fora, "kanban:kanban0003:").adicionarColuna("De fora");
    await act(async () => {
      Y.applyUpdate(doc, Y.encodeStateAsUpdate(fora), DO_DISCO);
      await vi.advanceTimersByTimeAsync(COPIAR_MS);
    });
    expect(copias).toHaveLength(1);

    act(() => void k.adicionarColuna("Último"));
    unmount();
    expect(copias).toEqual(["## Feito", "## Feito\n## De fora\n## Último"]);
  });
});

describe("a private note's kanban block", () => {
  it("becomes a document kept on this machine, drawn in the note, with its text copy in the block", async () => {
    vi.useRealTimers();
    const { EditorDeNota } = await import("../../noteEditor/EditorDeNota");
    const { screen, waitFor } = await import("@testing-library/react");
    const l = ligacaoFalsa();
    const fonte = fonteDeKanbansLocais(l.ligacao);
    const textos: string[] = [];
    render(<EditorDeNota valor={"Pauta\n```kanban\n## A fazer\n- [ ] Escrever\n```\n"} onChange={(t) => textos.push(t)} componentes={componentesDeKanban} fonteDeKanban={fonte} />);
    await waitFor(() => expect(textos.at(-1)).toMatch(/```kanban\nid: [A-Za-z0-9]{8,64}\n## A fazer\n- \[ \] Escrever\n```/));
    await waitFor(() => expect(screen.getByTestId("kanban-da-nota")).toBeInTheDocument());
    expect(screen.getAllByTestId("cartao").map((c) => c.getAttribute("aria-label"))).toEqual(["Escrever"]);
    await waitFor(() => expect(l.salvos.length).toBeGreaterThan(0));
    expect(lido(l.salvos.at(-1)!).raias().map((r) => r.titulo)).toEqual(["A fazer"]);
  });
});
