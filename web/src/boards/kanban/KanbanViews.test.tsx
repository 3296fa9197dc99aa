import * as Tooltip from "@radix-ui/react-tooltip";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import type { AvisoParaEnviar } from "../servidor";
import { criarPropriedade, definirPeriodo, definirSelecao, lerPropriedades } from "./properties";
import { Kanban } from "./document";
import { KanbanDoBoard } from "./KanbanBoard";
import { chaveDaVisao, criarVisao, definirNaVisao, lerVisoes } from "./views";

function montar() {
  const k = new Kanban(new Y.Doc());
  const [a, b] = k.criarColunas(["A fazer", "Feito"]);
  const r = criarPropriedade(k, { nome: "Fase", tipo: "selecao", noCartao: true, opcoes: [{ nome: "Alta" }, { nome: "Baixa" }] });
  const fase = "id" in r ? r.id : "";
  const [alta] = lerPropriedades(k)[0].opcoes.map((o) => o.id);
  const um = k.adicionarCartao(a, "Um");
  k.adicionarCartao(b, "Dois");
  definirSelecao(k, um, fase, alta);
  k.definirPrazo(um, "2026-12-20");
  const enviados: AvisoParaEnviar[] = [];
  k.adicionarAnexo(um, { id: "f1", nome: "tela.png", tipo: "image/png", em: 1, autor: "ana@x.io" });
  const painel = {
    eu: { email: "ana@x.io", nome: "Ana" },
    pessoas: [],
    avisar: (x: AvisoParaEnviar) => enviados.push(x),
    copiar: () => undefined,
    lerArquivo: async (id: string) => (id === "f1" ? "data:image/png;base64,AA==" : null),
  };
  let revisao = 0;
  const desenhar = () => (
    <Tooltip.Provider>
      <KanbanDoBoard kanban={k} prefixo="PM" revisao={revisao} painel={painel} chave="board:b1" />
    </Tooltip.Provider>
  );
  const tela = render(desenhar());
  k.observar(() => {
    revisao += 1;
    tela.rerender(desenhar());
  });
  return { k, fase, alta, tela, desenhar };
}

afterEach(() => localStorage.clear());

describe("the kanban's views", () => {
  it("shows a card's cover from the file store", async () => {
    montar();
    expect((await screen.findByTestId("capa")).getAttribute("src")).toBe("data:image/png;base64,AA==");
  });

  it("draws a table grouped by a select, creates a card inside a group with its value, and remembers the view", () => {
    const { k, fase, alta, tela, desenhar } = montar();
    expect(screen.getAllByTestId("valores-no-cartao").map((v) => v.textContent)).toEqual(["Fase: Alta"]);
    expect(screen.getAllByTestId("visao").map((v) => v.textContent)).toEqual(["Board"]);
    let tabela = "";
    act(() => {
      tabela = criarVisao(k, "Tabela", "tabela");
      definirNaVisao(k, tabela, "agrupar", fase);
    });
    fireEvent.click(screen.getAllByTestId("visao")[1]);
    expect(localStorage.getItem(chaveDaVisao("board:b1"))).toBe(tabela);
    const t = screen.getByTestId("tabela");
    expect(within(t).getAllByTestId("grupo").map((g) => g.textContent)).toEqual(["Alta1", "Baixa0", "Empty1"]);
    expect(within(t).getAllByRole("columnheader").map((h) => h.textContent)).toEqual(["Title", "Status", "Responsible", "Labels", "Due date", "Fase"]);

    fireEvent.click(within(t).getAllByTestId("adicionar-na-tabela")[1]);
    const campo = screen.getByTestId("novo-na-tabela");
    fireEvent.change(campo, { target: { value: "Três" } });
    act(() => fireEvent.keyDown(campo, { key: "Enter" }));
    const novo = k.todosOsCartoes().find((c) => c.texto === "Três")!;
    const baixa = lerPropriedades(k)[0].opcoes.find((o) => o.id !== alta)!.id;
    expect((k.cartoes.get(novo.id) as Y.Map<unknown>).get(`v:${fase}`)).toBe(baixa);

    tela.unmount();
    render(desenhar());
    expect(screen.getByTestId("tabela")).toBeTruthy();
    fireEvent.click(screen.getAllByTestId("linha-da-tabela")[0]);
    expect(screen.getByTestId("painel-do-cartao")).toBeTruthy();
  });

  it("moves between the view tabs with the arrows, Home and End, only the chosen tab in the Tab order", () => {
    const { k } = montar();
    act(() => {
      criarVisao(k, "Tabela", "tabela");
      criarVisao(k, "Gráfico", "grafico");
    });
    const abas = () => screen.getAllByRole("tab");
    expect(abas().map((a) => a.tabIndex)).toEqual([0, -1, -1]);
    abas()[0].focus();
    fireEvent.keyDown(abas()[0], { key: "ArrowRight" });
    expect(document.activeElement).toBe(abas()[1]);
    expect(abas()[1].getAttribute("aria-selected")).toBe("true");
    expect(screen.getByRole("tabpanel").getAttribute("aria-labelledby")).toBe(abas()[1].id);
    expect(screen.getByTestId("tabela")).toBeTruthy();
    fireEvent.keyDown(abas()[1], { key: "End" });
    expect(document.activeElement).toBe(abas()[2]);
    fireEvent.keyDown(abas()[2], { key: "ArrowRight" });
    expect(document.activeElement).toBe(abas()[0]);
    fireEvent.keyDown(abas()[0], { key: "ArrowLeft" });
    fireEvent.keyDown(abas()[2], { key: "Home" });
    expect(abas().map((a) => a.tabIndex)).toEqual([0, -1, -1]);
    expect(screen.getAllByTestId("cartao").length).toBe(2);
  });

  it("draws the timeline for the scale's period, stepping through periods, with undated cards apart; charts by status", () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2026, 11, 17, 9));
    const { k } = montar();
    let linha = "";
    act(() => {
      linha = criarVisao(k, "Linha", "linhaDoTempo");
      criarVisao(k, "Gráfico", "grafico");
    });
    fireEvent.click(screen.getAllByTestId("visao")[1]);
    expect(screen.getByTestId("titulo-do-periodo").textContent).toBe("December 2026");
    expect(screen.getAllByTestId("cartao-por-data").map((c) => c.getAttribute("aria-label"))).toEqual(["Um, 2026-12-20"]);
    expect(within(screen.getByTestId("eixo")).getAllByText(/^\d+$/).map((m) => m.textContent)).toEqual(["1", "5", "10", "15", "17", "20", "25", "30"]);
    expect(screen.getByTestId("hoje-na-linha")).toBeTruthy();
    expect(screen.getByTestId("sem-data").textContent).toBe("1 card without a date");
    // Arrows move between the rows; Page Down goes to the next period.
    act(() => k.definirPrazo(k.todosOsCartoes().find((c) => c.texto === "Dois")!.id, "2026-12-05"));
    const linhas = () => screen.getAllByTestId("cartao-por-data");
    expect(linhas().map((c) => c.textContent)).toEqual(["Dois", "Um"]);
    linhas()[0].focus();
    fireEvent.keyDown(linhas()[0], { key: "ArrowDown" });
    expect(document.activeElement).toBe(linhas()[1]);
    fireEvent.keyDown(linhas()[1], { key: "PageDown" });
    expect(screen.getByTestId("titulo-do-periodo").textContent).toBe("January 2027");
    fireEvent.click(screen.getByTestId("periodo-de-hoje"));
    act(() => k.definirPrazo(k.todosOsCartoes().find((c) => c.texto === "Dois")!.id, null));
    fireEvent.click(screen.getByTestId("proximo-periodo"));
    expect(screen.getByTestId("titulo-do-periodo").textContent).toBe("January 2027");
    expect(screen.queryAllByTestId("cartao-por-data")).toEqual([]);
    expect(screen.getByTestId("fora-do-periodo").textContent).toBe("1 card in other periods");
    fireEvent.click(screen.getByTestId("periodo-de-hoje"));
    act(() => definirNaVisao(k, linha, "escala", "semana"));
    expect(screen.getByTestId("linha-do-tempo").getAttribute("data-escala")).toBe("semana");
    expect(within(screen.getByTestId("eixo")).getAllByText(/ \d+$/).map((m) => m.textContent)).toEqual(["Sun 13", "Mon 14", "Tue 15", "Wed 16", "Thu 17", "Fri 18", "Sat 19"]);
    expect(screen.queryAllByTestId("cartao-por-data")).toEqual([]);
    act(() => definirNaVisao(k, linha, "escala", "trimestre"));
    expect(screen.getByTestId("titulo-do-periodo").textContent).toBe("October 2026 – December 2026");
    expect(screen.getAllByTestId("cartao-por-data").length).toBe(1);
    fireEvent.click(screen.getAllByTestId("visao")[2]);
    expect(screen.getAllByTestId("fatia").map((f) => f.textContent)).toEqual(["A fazer1", "Feito1"]);
    vi.useRealTimers();
  });

  it("draws the calendar as a month grid: periods across weeks, +N beyond the lanes, today, and the keyboard", () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2026, 11, 17, 9));
    const { k } = montar();
    act(() => {
      const r = criarPropriedade(k, { nome: "Sprint", tipo: "periodo" });
      const sprint = "id" in r ? r.id : "";
      const coluna = k.raias()[0].id;
      for (const nome of ["P1", "P2", "P3", "P4"]) definirPeriodo(k, k.adicionarCartao(coluna, nome), sprint, "2026-12-15", "2026-12-22");
      criarVisao(k, "Calendário", "calendario");
    });
    fireEvent.click(screen.getAllByTestId("visao")[1]);
    const cal = screen.getByTestId("calendario");
    expect(cal.getAttribute("data-escala")).toBe("mes");
    expect(within(cal).getAllByRole("row").length).toBe(1 + 5); // weekday names and five weeks
    const hoje = within(cal).getByRole("gridcell", { current: "date" });
    expect(hoje.getAttribute("data-dia")).toBe("2026-12-17");
    expect(hoje.tabIndex).toBe(0);
    // Four cards over two weeks in three lanes: three bars in each week, the fourth counted per day.
    const barras = within(cal).getAllByTestId("cartao-no-calendario").map((b) => b.textContent);
    expect(barras).toEqual(["P1", "P2", "P3", "P1", "P2", "P3"]);
    expect(within(cal).getAllByTestId("mais-no-dia").map((m) => `${m.closest("[data-dia]")!.getAttribute("data-dia")}${m.textContent}`)).toEqual([
      "2026-12-15+1", "2026-12-16+1", "2026-12-17+1", "2026-12-18+1", "2026-12-19+1", "2026-12-20+1", "2026-12-21+1", "2026-12-22+1",
    ]);
    expect(screen.getByTestId("sem-data").textContent).toBe("2 cards without a date");

    hoje.focus();
    fireEvent.keyDown(hoje, { key: "ArrowRight" });
    expect(document.activeElement?.getAttribute("data-dia")).toBe("2026-12-18");
    fireEvent.keyDown(document.activeElement!, { key: "PageDown" });
    expect(document.activeElement?.getAttribute("data-dia")).toBe("2027-01-18");
    expect(screen.getByTestId("titulo-do-periodo").textContent).toBe("January 2027");
    fireEvent.keyDown(document.activeElement!, { key: "PageUp" });
    fireEvent.keyDown(document.activeElement!, { key: "Enter" });
    const dia = screen.getByRole("dialog");
    expect(within(dia).getAllByTestId("cartao-do-dia").map((c) => c.textContent)).toEqual(["P1", "P2", "P3", "P4"].map((p) => `2026-12-15 → 2026-12-22${p}`));
    fireEvent.keyDown(dia, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement?.getAttribute("data-dia")).toBe("2026-12-18");

    act(() => definirNaVisao(k, lerVisoes(k).find((v) => v.tipo === "calendario")!.id, "escala", "trimestre"));
    expect(within(screen.getByTestId("calendario")).getAllByRole("grid").map((g) => g.getAttribute("aria-label"))).toEqual(["October 2026", "November 2026", "December 2026"]);
    vi.useRealTimers();
  });

  it("creates properties from the bar, refusing reserved names, and the panel hides empty values until asked", () => {
    const { k } = montar();
    fireEvent.click(screen.getByTestId("abrir-propriedades"));
    const nome = screen.getByTestId("nova-propriedade");
    fireEvent.change(nome, { target: { value: "Dúe DATE" } });
    fireEvent.keyDown(nome, { key: "Enter" });
    expect(screen.getByTestId("erro-de-nome").textContent).toBe("That name belongs to a built-in field.");
    fireEvent.change(nome, { target: { value: "Estimativa" } });
    fireEvent.change(screen.getAllByLabelText("Type").at(-1)!, { target: { value: "numero" } });
    act(() => fireEvent.keyDown(nome, { key: "Enter" }));
    expect(lerPropriedades(k).map((p) => p.nome)).toEqual(["Fase", "Estimativa"]);
    fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });

    act(() => criarVisao(k, "Tabela", "tabela"));
    fireEvent.click(screen.getAllByTestId("visao")[1]);
    fireEvent.click(screen.getAllByTestId("linha-da-tabela")[0]);
    const painel = within(screen.getByTestId("valores-no-painel"));
    expect(painel.queryByLabelText("Estimativa")).toBeNull();
    fireEvent.click(painel.getByText("Show empty properties (1)"));
    const campo = painel.getByLabelText("Estimativa");
    fireEvent.change(campo, { target: { value: "2,5" } });
    act(() => fireEvent.blur(campo));
    const est = lerPropriedades(k)[1].id;
    expect((k.cartoes.get(k.todosOsCartoes().find((c) => c.texto === "Um")!.id) as Y.Map<unknown>).get(`v:${est}`)).toBe(2.5);
  });

  it("filters the table and the board by the view's conditions", () => {
    const { k } = montar();
    act(() => {
      criarVisao(k, "Tabela", "tabela");
    });
    fireEvent.click(screen.getAllByTestId("visao")[1]);
    fireEvent.click(screen.getByTestId("abrir-condicoes"));
    act(() => fireEvent.click(screen.getByTestId("nova-condicao")));
    expect(screen.getByLabelText<HTMLSelectElement>("Operator").value).toBe("contem");
    act(() => fireEvent.change(screen.getByLabelText("Value"), { target: { value: "dois" } }));
    expect(screen.getAllByTestId("linha-da-tabela").map((l) => l.textContent?.slice(0, 4))).toEqual(["Dois"]);
    fireEvent.click(screen.getAllByTestId("visao")[0]);
    expect(screen.getAllByTestId("cartao").map((c) => c.getAttribute("aria-label"))).toEqual(["Um", "Dois"]);
  });
});
