import * as Tooltip from "@radix-ui/react-tooltip";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { FileText, Lock } from "lucide-react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BotoesDaColuna } from "./BotoesDaColuna";
import { BUSCA_APOS_MS, ColunaLateral } from "./ColunaLateral";
import { montarArvore, type Acerto } from "./model";

const arvore = montarArvore(
  [{ id: "f", parentId: null, name: "Finanças" }],
  [
    { id: "a", folderId: "f", title: "Orçamento", createdAtMs: 0, updatedAtMs: 10 },
    { id: "b", folderId: null, title: "Ata", createdAtMs: 0, updatedAtMs: 20 },
  ],
  () => 0,
);
const extras = [{ id: "privada:m1", title: "Orçamento anual", caminho: "Private meeting notes · 01/03/26", icone: Lock, updatedAtMs: 15 }];

function desenhar(buscar: (q: string) => Promise<Acerto[]>) {
  const onAbrir = vi.fn();
  render(
    <Tooltip.Provider>
      <ColunaLateral
        ns="notes"
        arvore={arvore}
        buscar={buscar}
        itemAberto={null}
        onAbrir={onAbrir}
        icone={FileText}
        extras={extras}
        acoes={<BotoesDaColuna ns="notes" onNovo={() => undefined} onNovaPasta={() => undefined} />}
      >
        <div data-testid="a-arvore" />
      </ColunaLateral>
    </Tooltip.Provider>,
  );
  return { onAbrir };
}

const ids = () => screen.queryAllByTestId("resultado").map((r) => r.getAttribute("data-id"));
const digitar = (texto: string) => fireEvent.change(screen.getByTestId("busca-da-coluna"), { target: { value: texto } });

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("ColunaLateral", () => {
  it("matches titles at once and adds the full-text hits 200 ms after the last key, newer queries winning", async () => {
    const pedidos: Array<{ q: string; responder: (h: Acerto[]) => void }> = [];
    const buscar = (q: string) => new Promise<Acerto[]>((responder) => pedidos.push({ q, responder }));
    const { onAbrir } = desenhar(buscar);

    digitar("orc");
    expect(ids()).toEqual(["privada:m1", "a"]); // folded title matches, newest first
    expect(screen.getByTestId("a-arvore").parentElement).toHaveAttribute("hidden");
    act(() => vi.advanceTimersByTime(BUSCA_APOS_MS - 1));
    digitar("orca");
    act(() => vi.advanceTimersByTime(BUSCA_APOS_MS));
    expect(pedidos.map((p) => p.q)).toEqual(["orca"]);
    digitar("orcam");
    act(() => vi.advanceTimersByTime(BUSCA_APOS_MS));
    // The older answer arrives last and is dropped.
    await act(async () => pedidos[1].responder([{ id: "b", trecho: "\u0002orçamento\u0003 da ata" }, { id: "sumiu", trecho: "x" }]));
    await act(async () => pedidos[0].responder([{ id: "a", trecho: "velho" }]));
    expect(ids()).toEqual(["privada:m1", "a", "b"]);
    expect(screen.getAllByTestId("trecho")[0].querySelector("mark")).toHaveTextContent("orçamento");
    fireEvent.click(screen.getAllByTestId("resultado")[2]);
    expect(onAbrir).toHaveBeenCalledWith("b");
  });

  it("logs a failed search and shows the title matches alone", async () => {
    const aviso = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    desenhar(() => Promise.reject("storage_query"));
    digitar("ata");
    await act(async () => vi.advanceTimersByTime(BUSCA_APOS_MS));
    expect(aviso).toHaveBeenCalledWith("[busca da coluna] falhou:", "storage_query");
    expect(ids()).toEqual(["b"]);
    aviso.mockRestore();
  });

  it("draws only the rows in view of 10,000 results", () => {
    const muitas = montarArvore(
      [],
      Array.from({ length: 10_000 }, (_, i) => ({ id: `n${i}`, folderId: null, title: `Nota ${i}`, createdAtMs: 0, updatedAtMs: i })),
      () => 0,
    );
    render(
      <ColunaLateral ns="notes" arvore={muitas} buscar={() => Promise.resolve([])} itemAberto={null} onAbrir={() => undefined} icone={FileText} />,
    );
    digitar("nota");
    expect(ids().length).toBeGreaterThan(0);
    expect(ids().length).toBeLessThan(100);
    expect(ids()[0]).toBe("n9999");
  });

  it.each([
    ["Escape", () => fireEvent.keyDown(screen.getByTestId("busca-da-coluna"), { key: "Escape" })],
    ["the clear button", () => fireEvent.click(screen.getByTestId("limpar-busca"))],
    ["a click in the buttons area", () => fireEvent.click(screen.getByTestId("coluna-nova-pasta"))],
  ])("%s empties the search and shows the tree", (_nome, limpar) => {
    desenhar(() => Promise.resolve([]));
    digitar("xyz");
    expect(screen.getByTestId("sem-resultados")).toHaveTextContent("No notes found.");
    limpar();
    expect(screen.getByTestId("busca-da-coluna")).toHaveValue("");
    expect(screen.getByTestId("a-arvore").parentElement).not.toHaveAttribute("hidden");
  });
});
