import * as Tooltip from "@radix-ui/react-tooltip";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import * as Y from "yjs";
import type { AvisoParaEnviar } from "../servidor";
import { criarPropriedade, definirSelecao, lerPropriedades } from "./definicoes";
import { Kanban } from "./documento";
import { KanbanDoBoard } from "./KanbanDoBoard";
import { chaveDaVisao, criarVisao, definirNaVisao } from "./visoes";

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

  it("lists the timeline's cards by date with those without one apart, and charts them by status", () => {
    const { k } = montar();
    act(() => {
      criarVisao(k, "Linha", "linhaDoTempo");
      criarVisao(k, "Gráfico", "grafico");
    });
    fireEvent.click(screen.getAllByTestId("visao")[1]);
    expect(screen.getAllByTestId("cartao-por-data").map((c) => c.textContent)).toEqual(["2026-12-20Um", "Dois"]);
    expect(screen.getByTestId("sem-data").textContent).toBe("1 card without a date");
    fireEvent.click(screen.getAllByTestId("visao")[2]);
    expect(screen.getAllByTestId("fatia").map((f) => f.textContent)).toEqual(["A fazer1", "Feito1"]);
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
