import * as Tooltip from "@radix-ui/react-tooltip";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { FileText } from "lucide-react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ABRIR_AO_PAIRAR_MS, ALTURA_DA_LINHA, ArvoreDePastas, type AcoesDaArvore } from "./ArvoreDePastas";
import { montarArvore, type ItemDaArvore, type Pasta } from "./model";

const MIME = "application/x-zel-notebook";
const CHAVE = "zel.test.open";

const pasta = (id: string, parentId: string | null, name = id): Pasta => ({ id, parentId, name });
const nota = (id: string, folderId: string | null, title = id): ItemDaArvore => ({ id, folderId, title, createdAtMs: 0, updatedAtMs: 0 });

// Clientes > Acme > Contratos; Pessoal at the top; notes in Acme, in Contratos and at the top.
const arvore = montarArvore(
  [pasta("cli", null, "Clientes"), pasta("acme", "cli", "Acme"), pasta("ctr", "acme", "Contratos"), pasta("pes", null, "Pessoal")],
  [nota("n-acme", "acme", "Proposta"), nota("n-ctr", "ctr", "Minuta"), nota("n-top", null, "Ideias")],
  (a, b) => a.title.localeCompare(b.title),
);

function acoesFalsas(): { [K in keyof AcoesDaArvore]-?: ReturnType<typeof vi.fn> } {
  return {
    criarPasta: vi.fn(() => Promise.resolve("nova")),
    renomearPasta: vi.fn(() => Promise.resolve()),
    moverPasta: vi.fn(() => Promise.resolve()),
    apagarPasta: vi.fn(() => Promise.resolve()),
    renomearItem: vi.fn(() => Promise.resolve()),
    moverItem: vi.fn(() => Promise.resolve()),
    apagarItem: vi.fn(() => Promise.resolve()),
  };
}

type Props = Partial<Parameters<typeof ArvoreDePastas>[0]>;

/** Draws the tree (inside `container` when given: a scroller of the test's own). */
function desenhar(props: Props = {}, container?: HTMLElement) {
  const acoes = acoesFalsas();
  const onAbertoApagado = vi.fn();
  const com = (mais: Props) => (
    <Tooltip.Provider>
      <ArvoreDePastas
        ns="notes"
        arvore={arvore}
        itemAberto={null}
        onAbrir={() => undefined}
        onNovoItem={() => undefined}
        onAbertoApagado={onAbertoApagado}
        acoes={acoes as unknown as AcoesDaArvore}
        iconeDoItem={FileText}
        chaveDasAbertas={CHAVE}
        mime={MIME}
        rotulo="Minhas notas"
        {...mais}
      />
    </Tooltip.Provider>
  );
  const utils = render(com(props), container ? { container } : undefined);
  return { acoes, onAbertoApagado, redesenhar: (mais: Props) => utils.rerender(com(mais)), ...utils };
}

const linhaDaPasta = (id: string) => document.querySelector<HTMLElement>(`[data-testid=pasta][data-id="${id}"]`)!;
const linhaDoItem = (id: string) => document.querySelector<HTMLElement>(`[data-testid=item][data-id="${id}"]`)!;
const visiveis = () => [...document.querySelectorAll("[data-testid=pasta],[data-testid=item]")].map((e) => e.getAttribute("data-id"));

async function settle() {
  await act(async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  });
}

/** A drag carrying `types`, with the data this tree stores. */
function transferencia(types: string[] = [MIME]) {
  const dados = new Map<string, string>();
  return {
    types,
    setData: (t: string, v: string) => dados.set(t, v),
    getData: (t: string) => dados.get(t) ?? "",
    effectAllowed: "",
    dropEffect: "",
  };
}

beforeEach(() => localStorage.clear());
afterEach(() => vi.useRealTimers());

describe("ArvoreDePastas", () => {
  it("draws only open levels, opens the open item's path even over an unreadable stored set, and stores toggles", () => {
    localStorage.setItem(CHAVE, "{not json");
    desenhar({ itemAberto: "n-ctr" });
    expect(visiveis()).toEqual(["cli", "acme", "ctr", "n-ctr", "n-acme", "pes", "n-top"]);
    expect(linhaDaPasta("acme").style.paddingLeft).toBe("14px");
    expect(within(linhaDaPasta("cli")).getByTestId("contagem")).toHaveTextContent("2");
    fireEvent.click(within(linhaDaPasta("pes")).getByRole("button", { name: "Pessoal" }));
    expect(JSON.parse(localStorage.getItem(CHAVE)!)).toEqual(expect.arrayContaining(["cli", "acme", "ctr", "pes"]));
    fireEvent.click(within(linhaDaPasta("cli")).getByRole("button", { name: "Collapse" }));
    expect(visiveis()).toEqual(["cli", "pes", "n-top"]);
  });

  it("draws one row for a closed folder of 10,000 notes", () => {
    const grande = montarArvore(
      [pasta("g", null, "Grande")],
      Array.from({ length: 10_000 }, (_, i) => nota(`n${i}`, "g")),
      () => 0,
    );
    desenhar({ arvore: grande });
    expect(visiveis()).toEqual(["g"]);
    expect(within(linhaDaPasta("g")).getByTestId("contagem")).toHaveTextContent("10000");
  });

  it("shows the dashed empty box for an empty tree", () => {
    desenhar({ arvore: montarArvore([], [], () => 0) });
    expect(screen.getByTestId("arvore-vazia")).toHaveTextContent("No notes yet.");
  });

  describe("names", () => {
    it.each([
      ["a folder renamed to blanks sends nothing", "cli", "pasta", "   ", null],
      ["a folder takes the trimmed name", "cli", "pasta", "  Clientes 2  ", "Clientes 2"],
      ["an item renamed to blanks sends an empty title", "n-top", "item", "   ", ""],
    ] as const)("%s", (_nome, id, tipo, digitado, enviado) => {
      const { acoes } = desenhar();
      const linha = tipo === "pasta" ? linhaDaPasta(id) : linhaDoItem(id);
      fireEvent.doubleClick(linha.querySelector("button.flex-1")!);
      const campo = screen.getByTestId("campo-de-nome");
      fireEvent.change(campo, { target: { value: digitado } });
      fireEvent.keyDown(campo, { key: "Enter" });
      fireEvent.blur(campo); // reports once
      const chamada = tipo === "pasta" ? acoes.renomearPasta : acoes.renomearItem;
      if (enviado === null) expect(chamada).not.toHaveBeenCalled();
      else expect(chamada.mock.calls).toEqual([[id, enviado]]);
    });

    it("Escape sends nothing even though the input then loses the focus", () => {
      const { acoes } = desenhar({ pedidoDeNovaPasta: 0 });
      fireEvent.doubleClick(linhaDaPasta("cli").querySelector("button.flex-1")!);
      const campo = screen.getByTestId("campo-de-nome");
      fireEvent.change(campo, { target: { value: "Outro nome" } });
      fireEvent.keyDown(campo, { key: "Escape" });
      fireEvent.blur(campo);
      expect(acoes.renomearPasta).not.toHaveBeenCalled();
      expect(screen.queryByTestId("campo-de-nome")).toBeNull();
    });

    it("a raised request opens a name input at the top; its folder is created there", async () => {
      const { acoes, redesenhar } = desenhar({ pedidoDeNovaPasta: 0 });
      expect(screen.queryByTestId("campo-de-nome")).toBeNull();
      redesenhar({ pedidoDeNovaPasta: 1 });
      const campo = screen.getByTestId("campo-de-nome");
      expect(campo).toHaveFocus();
      fireEvent.change(campo, { target: { value: " Projetos " } });
      fireEvent.blur(campo);
      expect(acoes.criarPasta.mock.calls).toEqual([[null, "Projetos"]]);
    });
  });

  it("confirms a folder's deletion with the count below it and leaves the deleted open note", async () => {
    const user = userEvent.setup();
    const { acoes, onAbertoApagado } = desenhar({ itemAberto: "n-ctr" });
    await user.click(within(linhaDaPasta("acme")).getByTestId("mais-da-pasta"));
    await user.click(await screen.findByRole("menuitem", { name: "Delete" }));
    const dialogo = await screen.findByRole("dialog");
    expect(dialogo).toHaveTextContent("Delete the folder “Acme”?");
    expect(dialogo).toHaveTextContent("The 2 notes inside go with it");
    await user.click(within(dialogo).getByRole("button", { name: "Delete" }));
    await settle();
    expect(acoes.apagarPasta.mock.calls).toEqual([["acme"]]);
    expect(onAbertoApagado).toHaveBeenCalledTimes(1);
  });

  it("keeps the open item open when the deleted folder's contents stay", async () => {
    const user = userEvent.setup();
    const { onAbertoApagado } = desenhar({ itemAberto: "n-ctr", pastaSoltaAoApagar: true });
    await user.click(within(linhaDaPasta("ctr")).getByTestId("mais-da-pasta"));
    await user.click(await screen.findByRole("menuitem", { name: "Delete" }));
    expect(await screen.findByRole("dialog")).toHaveTextContent("The note inside goes with it");
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete" }));
    await settle();
    expect(onAbertoApagado).not.toHaveBeenCalled();
  });

  describe("drag and drop", () => {
    it("moves a note dropped on another note's row into that note's folder, and opens the folder", async () => {
      const { acoes } = desenhar({ itemAberto: "n-acme" });
      const dt = transferencia();
      fireEvent.dragStart(linhaDoItem("n-top"), { dataTransfer: dt });
      expect(JSON.parse(dt.getData(MIME))).toEqual({ kind: "item", id: "n-top" });
      expect(screen.getByTestId("dica-de-soltar")).toBeInTheDocument();
      fireEvent.dragOver(linhaDoItem("n-acme"), { dataTransfer: dt });
      fireEvent.drop(linhaDoItem("n-acme"), { dataTransfer: dt });
      await settle();
      expect(acoes.moverItem.mock.calls).toEqual([["n-top", "acme"]]);
      expect(screen.queryByTestId("dica-de-soltar")).toBeNull();
    });

    it("refuses a folder onto its own sub-tree, and drags it did not start or of another type", () => {
      const { acoes } = desenhar({ itemAberto: "n-ctr" });
      const dt = transferencia();
      fireEvent.dragStart(linhaDaPasta("cli"), { dataTransfer: dt });
      fireEvent.dragOver(linhaDaPasta("ctr"), { dataTransfer: dt });
      expect(linhaDaPasta("ctr")).not.toHaveAttribute("data-alvo");
      fireEvent.drop(linhaDaPasta("ctr"), { dataTransfer: dt });
      fireEvent.dragEnd(linhaDaPasta("cli"));
      // The right type, but started elsewhere (another window or column).
      const alheia = transferencia();
      alheia.setData(MIME, JSON.stringify({ kind: "folder", id: "pes" }));
      fireEvent.dragOver(linhaDaPasta("cli"), { dataTransfer: alheia });
      fireEvent.drop(linhaDaPasta("cli"), { dataTransfer: alheia });
      // Files from outside.
      fireEvent.dragStart(linhaDaPasta("pes"), { dataTransfer: transferencia() });
      const arquivos = transferencia(["Files"]);
      fireEvent.dragOver(linhaDaPasta("cli"), { dataTransfer: arquivos });
      fireEvent.drop(linhaDaPasta("cli"), { dataTransfer: arquivos });
      expect(linhaDaPasta("cli")).not.toHaveAttribute("data-alvo");
      expect(acoes.moverPasta).not.toHaveBeenCalled();
    });

    it("opens a closed folder after a 700 ms hover, and takes a folder to the top", async () => {
      vi.useFakeTimers();
      const { acoes } = desenhar();
      const dt = transferencia();
      fireEvent.dragStart(linhaDoItem("n-top"), { dataTransfer: dt });
      fireEvent.dragOver(linhaDaPasta("pes"), { dataTransfer: dt });
      fireEvent.dragOver(linhaDaPasta("cli"), { dataTransfer: dt }); // moving on cancels Pessoal's
      expect(linhaDaPasta("cli")).toHaveAttribute("data-alvo", "sim");
      act(() => vi.advanceTimersByTime(ABRIR_AO_PAIRAR_MS - 1));
      expect(linhaDaPasta("acme")).toBeNull();
      act(() => vi.advanceTimersByTime(1));
      expect(linhaDaPasta("acme")).not.toBeNull();
      expect(JSON.parse(localStorage.getItem(CHAVE)!)).toEqual(["cli"]);
      fireEvent.dragEnd(linhaDoItem("n-top"));

      const dt2 = transferencia();
      fireEvent.dragStart(linhaDaPasta("acme"), { dataTransfer: dt2 });
      fireEvent.dragOver(screen.getByTestId("topo-da-arvore"), { dataTransfer: dt2 });
      expect(screen.getByTestId("topo-da-arvore")).toHaveAttribute("data-alvo", "sim");
      fireEvent.drop(screen.getByTestId("topo-da-arvore"), { dataTransfer: dt2 });
      expect(acoes.moverPasta.mock.calls).toEqual([["acme", null]]);
    });
  });
  describe("many open rows", () => {
    // 500 folders of 10 items each, all open: 5,500 rows.
    const pastas = Array.from({ length: 500 }, (_, i) => pasta(`p${String(i).padStart(3, "0")}`, null));
    const itens = pastas.flatMap((p) => Array.from({ length: 10 }, (_, j) => nota(`${p.id}-${j}`, p.id)));
    const enorme = montarArvore(pastas, itens, (a, b) => a.id.localeCompare(b.id));
    const linhasNoDom = () => document.querySelectorAll("[role=treeitem]").length;
    beforeEach(() => localStorage.setItem(CHAVE, JSON.stringify(pastas.map((p) => p.id))));

    it("draws a bounded window, and arrow keys, Home and End bring rows beyond it in with the focus", () => {
      const abrir = vi.fn();
      desenhar({ arvore: enorme, onAbrir: abrir });
      expect(linhasNoDom()).toBeLessThan(60);
      expect(screen.getByTestId("topo-da-arvore").querySelector<HTMLElement>("[style*=height]")!.style.height).toBe(`${5500 * ALTURA_DA_LINHA}px`);
      // One tab stop: the first row.
      expect([...document.querySelectorAll("[role=treeitem][tabindex='0']")].map((e) => e.getAttribute("data-id"))).toEqual(["p000"]);

      act(() => linhaDaPasta("p000").focus());
      fireEvent.keyDown(document.activeElement!, { key: "End" });
      const ultima = linhaDoItem("p499-9");
      expect(ultima).toHaveFocus();
      expect(ultima).toHaveAttribute("aria-level", "2");
      expect(ultima).toHaveAttribute("aria-posinset", "10");
      expect(ultima).toHaveAttribute("aria-setsize", "10");
      expect(ultima.style.top).toBe(`${5499 * ALTURA_DA_LINHA}px`);
      expect(linhasNoDom()).toBeLessThan(60);

      fireEvent.keyDown(ultima, { key: "ArrowUp" });
      expect(linhaDoItem("p499-8")).toHaveFocus();
      fireEvent.keyDown(document.activeElement!, { key: "Enter" });
      expect(abrir).toHaveBeenCalledWith("p499-8");
      fireEvent.keyDown(document.activeElement!, { key: "ArrowLeft" }); // to its folder
      const p499 = linhaDaPasta("p499");
      expect(p499).toHaveFocus();
      expect(p499).toHaveAttribute("aria-posinset", "500");
      expect(p499).toHaveAttribute("aria-setsize", "500");
      fireEvent.keyDown(p499, { key: "ArrowLeft" }); // closes it
      expect(p499).toHaveAttribute("aria-expanded", "false");
      expect(linhaDoItem("p499-8")).toBeNull();
      fireEvent.keyDown(p499, { key: "ArrowRight" }); // opens it
      fireEvent.keyDown(p499, { key: "ArrowRight" }); // into it
      expect(linhaDoItem("p499-0")).toHaveFocus();
      fireEvent.keyDown(document.activeElement!, { key: "Home" });
      expect(linhaDaPasta("p000")).toHaveFocus();
      expect(linhaDoItem("p499-0")).toBeNull();
    });

    it("follows the column's scroller", () => {
      const rolagem = document.createElement("div");
      rolagem.style.overflowY = "auto";
      document.body.append(rolagem);
      Object.defineProperty(rolagem, "clientHeight", { value: 10 * ALTURA_DA_LINHA });
      const { unmount } = desenhar({ arvore: enorme }, rolagem);
      const caixa = screen.getByTestId("topo-da-arvore").firstElementChild as HTMLElement;
      // Scrolled 1,000 rows down: the rows' box starts that far above the scroller's top.
      vi.spyOn(caixa, "getBoundingClientRect").mockReturnValue({ top: -1000 * ALTURA_DA_LINHA } as DOMRect);
      fireEvent.scroll(rolagem);
      const indices = [...document.querySelectorAll("[role=treeitem]")].map((e) => Number(e.getAttribute("data-indice")));
      // The tab stop (row 0) stays drawn; the rest is the view with a few rows around it.
      expect(indices[0]).toBe(0);
      expect(Math.min(...indices.slice(1))).toBeGreaterThanOrEqual(990);
      expect(Math.max(...indices)).toBeLessThan(1020);
      expect(indices).toContain(1009);
      unmount();
      rolagem.remove();
    });
  });
});
