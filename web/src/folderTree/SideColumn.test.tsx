import * as Tooltip from "@radix-ui/react-tooltip";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { FileText, Lock } from "lucide-react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ColumnButtons } from "./ColumnButtons";
import { SEARCH_DELAY_MS, SideColumn } from "./SideColumn";
import { buildTree, type Hit } from "./model";

const tree = buildTree(
  [{ id: "f", parentId: null, name: "Finanças" }],
  [
    { id: "a", folderId: "f", title: "Orçamento", createdAtMs: 0, updatedAtMs: 10 },
    { id: "b", folderId: null, title: "Ata", createdAtMs: 0, updatedAtMs: 20 },
  ],
  () => 0,
);
const extras = [{ id: "privada:m1", title: "Orçamento anual", path: "Private meeting notes · 01/03/26", icon: Lock, updatedAtMs: 15 }];

function draw(search: (q: string) => Promise<Hit[]>) {
  const onOpen = vi.fn();
  render(
    <Tooltip.Provider>
      <SideColumn
        ns="notes"
        tree={tree}
        search={search}
        openItem={null}
        onOpen={onOpen}
        icon={FileText}
        extras={extras}
        buttons={<ColumnButtons ns="notes" onNew={() => undefined} onNewFolder={() => undefined} />}
      >
        <div data-testid="a-arvore" />
      </SideColumn>
    </Tooltip.Provider>,
  );
  return { onOpen };
}

const ids = () => screen.queryAllByTestId("resultado").map((r) => r.getAttribute("data-id"));
const typeQuery = (text: string) => fireEvent.change(screen.getByTestId("busca-da-coluna"), { target: { value: text } });

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("ColunaLateral", () => {
  it("matches titles at once and adds the full-text hits 200 ms after the last key, newer queries winning", async () => {
    const requests: Array<{ q: string; answer: (h: Hit[]) => void }> = [];
    const search = (q: string) => new Promise<Hit[]>((answer) => requests.push({ q, answer }));
    const { onOpen } = draw(search);

    typeQuery("orc");
    expect(ids()).toEqual(["privada:m1", "a"]); // folded title matches, newest first
    expect(screen.getByTestId("a-arvore").parentElement).toHaveAttribute("hidden");
    act(() => vi.advanceTimersByTime(SEARCH_DELAY_MS - 1));
    typeQuery("orca");
    act(() => vi.advanceTimersByTime(SEARCH_DELAY_MS));
    expect(requests.map((p) => p.q)).toEqual(["orca"]);
    typeQuery("orcam");
    act(() => vi.advanceTimersByTime(SEARCH_DELAY_MS));
    // The older answer arrives last and is dropped.
    await act(async () => requests[1].answer([{ id: "b", trecho: "\u0002orçamento\u0003 da ata" }, { id: "sumiu", trecho: "x" }]));
    await act(async () => requests[0].answer([{ id: "a", trecho: "velho" }]));
    expect(ids()).toEqual(["privada:m1", "a", "b"]);
    expect(screen.getAllByTestId("trecho")[0].querySelector("mark")).toHaveTextContent("orçamento");
    fireEvent.click(screen.getAllByTestId("resultado")[2]);
    expect(onOpen).toHaveBeenCalledWith("b");
  });

  it("logs a failed search and shows the title matches alone", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    draw(() => Promise.reject("storage_query"));
    typeQuery("ata");
    await act(async () => vi.advanceTimersByTime(SEARCH_DELAY_MS));
    expect(warn).toHaveBeenCalledWith("[busca da coluna] falhou:", "storage_query");
    expect(ids()).toEqual(["b"]);
    warn.mockRestore();
  });

  it("draws only the rows in view of 10,000 results", () => {
    const many = buildTree(
      [],
      Array.from({ length: 10_000 }, (_, i) => ({ id: `n${i}`, folderId: null, title: `Nota ${i}`, createdAtMs: 0, updatedAtMs: i })),
      () => 0,
    );
    render(
      <SideColumn ns="notes" tree={many} search={() => Promise.resolve([])} openItem={null} onOpen={() => undefined} icon={FileText} />,
    );
    typeQuery("nota");
    expect(ids().length).toBeGreaterThan(0);
    expect(ids().length).toBeLessThan(100);
    expect(ids()[0]).toBe("n9999");
  });

  it.each([
    ["Escape", () => fireEvent.keyDown(screen.getByTestId("busca-da-coluna"), { key: "Escape" })],
    ["the clear button", () => fireEvent.click(screen.getByTestId("limpar-busca"))],
    ["a click in the buttons area", () => fireEvent.click(screen.getByTestId("coluna-nova-pasta"))],
  ])("%s empties the search and shows the tree", (_title, clear) => {
    draw(() => Promise.resolve([]));
    typeQuery("xyz");
    expect(screen.getByTestId("sem-resultados")).toHaveTextContent("No notes found.");
    clear();
    expect(screen.getByTestId("busca-da-coluna")).toHaveValue("");
    expect(screen.getByTestId("a-arvore").parentElement).not.toHaveAttribute("hidden");
  });
});
