import * as Tooltip from "@radix-ui/react-tooltip";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import type { NoticeToSend } from "../server";
import { createProperty, setPeriod, setSelect, readProperties } from "./properties";
import { Kanban } from "./document";
import { KanbanBoard } from "./KanbanBoard";
import { viewStorageKey, createView, setViewSetting, readViews } from "./views";

function mount() {
  const k = new Kanban(new Y.Doc());
  const [a, b] = k.createColumns(["A fazer", "Feito"]);
  const r = createProperty(k, { name: "Fase", type: "selecao", showOnCard: true, options: [{ name: "Alta" }, { name: "Baixa" }] });
  const phase = "id" in r ? r.id : "";
  const [high] = readProperties(k)[0].options.map((o) => o.id);
  const one = k.addCard(a, "Um");
  k.addCard(b, "Dois");
  setSelect(k, one, phase, high);
  k.setDue(one, "2026-12-20");
  const notices: NoticeToSend[] = [];
  k.addAttachment(one, { id: "f1", name: "tela.png", type: "image/png", at: 1, author: "ana@x.io" });
  const panel = {
    me: { email: "ana@x.io", name: "Ana" },
    people: [],
    notify: (x: NoticeToSend) => notices.push(x),
    copy: () => undefined,
    readFile: async (id: string) => (id === "f1" ? "data:image/png;base64,AA==" : null),
  };
  let revision = 0;
  const draw = () => (
    <Tooltip.Provider>
      <KanbanBoard kanban={k} prefix="PM" revision={revision} panel={panel} kanbanKey="board:b1" />
    </Tooltip.Provider>
  );
  const screenRender = render(draw());
  k.observe(() => {
    revision += 1;
    screenRender.rerender(draw());
  });
  return { k, phase, high, screenRender, draw };
}

afterEach(() => localStorage.clear());

describe("the kanban's views", () => {
  it("shows a card's cover from the file store", async () => {
    mount();
    expect((await screen.findByTestId("capa")).getAttribute("src")).toBe("data:image/png;base64,AA==");
  });

  it("draws a table grouped by a select, creates a card inside a group with its value, and remembers the view", () => {
    const { k, phase, high, screenRender, draw } = mount();
    expect(screen.getAllByTestId("valores-no-cartao").map((v) => v.textContent)).toEqual(["Fase: Alta"]);
    expect(screen.getAllByTestId("visao").map((v) => v.textContent)).toEqual(["Board"]);
    let table = "";
    act(() => {
      table = createView(k, "Tabela", "tabela");
      setViewSetting(k, table, "agrupar", phase);
    });
    fireEvent.click(screen.getAllByTestId("visao")[1]);
    expect(localStorage.getItem(viewStorageKey("board:b1"))).toBe(table);
    const t = screen.getByTestId("tabela");
    expect(within(t).getAllByTestId("grupo").map((g) => g.textContent)).toEqual(["Alta1", "Baixa0", "Empty1"]);
    expect(within(t).getAllByRole("columnheader").map((h) => h.textContent)).toEqual(["Title", "Status", "Responsible", "Labels", "Due date", "Fase"]);

    fireEvent.click(within(t).getAllByTestId("adicionar-na-tabela")[1]);
    const field = screen.getByTestId("novo-na-tabela");
    fireEvent.change(field, { target: { value: "Três" } });
    act(() => fireEvent.keyDown(field, { key: "Enter" }));
    const added = k.allCards().find((c) => c.title === "Três")!;
    const low = readProperties(k)[0].options.find((o) => o.id !== high)!.id;
    expect((k.cards.get(added.id) as Y.Map<unknown>).get(`v:${phase}`)).toBe(low);

    screenRender.unmount();
    render(draw());
    expect(screen.getByTestId("tabela")).toBeTruthy();
    fireEvent.click(screen.getAllByTestId("linha-da-tabela")[0]);
    expect(screen.getByTestId("painel-do-cartao")).toBeTruthy();
  });

  it("moves between the view tabs with the arrows, Home and End, only the chosen tab in the Tab order", () => {
    const { k } = mount();
    act(() => {
      createView(k, "Tabela", "tabela");
      createView(k, "Gráfico", "grafico");
    });
    const tabs = () => screen.getAllByRole("tab");
    expect(tabs().map((a) => a.tabIndex)).toEqual([0, -1, -1]);
    tabs()[0].focus();
    fireEvent.keyDown(tabs()[0], { key: "ArrowRight" });
    expect(document.activeElement).toBe(tabs()[1]);
    expect(tabs()[1].getAttribute("aria-selected")).toBe("true");
    expect(screen.getByRole("tabpanel").getAttribute("aria-labelledby")).toBe(tabs()[1].id);
    expect(screen.getByTestId("tabela")).toBeTruthy();
    fireEvent.keyDown(tabs()[1], { key: "End" });
    expect(document.activeElement).toBe(tabs()[2]);
    fireEvent.keyDown(tabs()[2], { key: "ArrowRight" });
    expect(document.activeElement).toBe(tabs()[0]);
    fireEvent.keyDown(tabs()[0], { key: "ArrowLeft" });
    fireEvent.keyDown(tabs()[2], { key: "Home" });
    expect(tabs().map((a) => a.tabIndex)).toEqual([0, -1, -1]);
    expect(screen.getAllByTestId("cartao").length).toBe(2);
  });

  it("draws the timeline for the scale's period, stepping through periods, with undated cards apart; charts by status", () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2026, 11, 17, 9));
    const { k } = mount();
    let timeline = "";
    act(() => {
      timeline = createView(k, "Linha", "linhaDoTempo");
      createView(k, "Gráfico", "grafico");
    });
    fireEvent.click(screen.getAllByTestId("visao")[1]);
    expect(screen.getByTestId("titulo-do-periodo").textContent).toBe("December 2026");
    expect(screen.getAllByTestId("cartao-por-data").map((c) => c.getAttribute("aria-label"))).toEqual(["Um, 2026-12-20"]);
    expect(within(screen.getByTestId("eixo")).getAllByText(/^\d+$/).map((m) => m.textContent)).toEqual(["1", "5", "10", "15", "17", "20", "25", "30"]);
    expect(screen.getByTestId("hoje-na-linha")).toBeTruthy();
    expect(screen.getByTestId("sem-data").textContent).toBe("1 card without a date");
    // Arrows move between the rows; Page Down goes to the next period.
    act(() => k.setDue(k.allCards().find((c) => c.title === "Dois")!.id, "2026-12-05"));
    const rows = () => screen.getAllByTestId("cartao-por-data");
    expect(rows().map((c) => c.textContent)).toEqual(["Dois", "Um"]);
    rows()[0].focus();
    fireEvent.keyDown(rows()[0], { key: "ArrowDown" });
    expect(document.activeElement).toBe(rows()[1]);
    fireEvent.keyDown(rows()[1], { key: "PageDown" });
    expect(screen.getByTestId("titulo-do-periodo").textContent).toBe("January 2027");
    fireEvent.click(screen.getByTestId("periodo-de-hoje"));
    act(() => k.setDue(k.allCards().find((c) => c.title === "Dois")!.id, null));
    fireEvent.click(screen.getByTestId("proximo-periodo"));
    expect(screen.getByTestId("titulo-do-periodo").textContent).toBe("January 2027");
    expect(screen.queryAllByTestId("cartao-por-data")).toEqual([]);
    expect(screen.getByTestId("fora-do-periodo").textContent).toBe("1 card in other periods");
    fireEvent.click(screen.getByTestId("periodo-de-hoje"));
    act(() => setViewSetting(k, timeline, "escala", "semana"));
    expect(screen.getByTestId("linha-do-tempo").getAttribute("data-scale")).toBe("semana");
    expect(within(screen.getByTestId("eixo")).getAllByText(/ \d+$/).map((m) => m.textContent)).toEqual(["Sun 13", "Mon 14", "Tue 15", "Wed 16", "Thu 17", "Fri 18", "Sat 19"]);
    expect(screen.queryAllByTestId("cartao-por-data")).toEqual([]);
    act(() => setViewSetting(k, timeline, "escala", "trimestre"));
    expect(screen.getByTestId("titulo-do-periodo").textContent).toBe("October 2026 – December 2026");
    expect(screen.getAllByTestId("cartao-por-data").length).toBe(1);
    fireEvent.click(screen.getAllByTestId("visao")[2]);
    expect(screen.getAllByTestId("fatia").map((f) => f.textContent)).toEqual(["A fazer1", "Feito1"]);
    vi.useRealTimers();
  });

  it("draws the calendar as a month grid: periods across weeks, +N beyond the lanes, today, and the keyboard", () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2026, 11, 17, 9));
    const { k } = mount();
    act(() => {
      const r = createProperty(k, { name: "Sprint", type: "periodo" });
      const sprint = "id" in r ? r.id : "";
      const column = k.lanes()[0].id;
      for (const name of ["P1", "P2", "P3", "P4"]) setPeriod(k, k.addCard(column, name), sprint, "2026-12-15", "2026-12-22");
      createView(k, "Calendário", "calendario");
    });
    fireEvent.click(screen.getAllByTestId("visao")[1]);
    const cal = screen.getByTestId("calendario");
    expect(cal.getAttribute("data-scale")).toBe("mes");
    expect(within(cal).getAllByRole("row").length).toBe(1 + 5); // weekday names and five weeks
    const today = within(cal).getByRole("gridcell", { current: "date" });
    expect(today.getAttribute("data-day")).toBe("2026-12-17");
    expect(today.tabIndex).toBe(0);
    // Four cards over two weeks in three lanes: three bars in each week, the fourth counted per day.
    const bars = within(cal).getAllByTestId("cartao-no-calendario").map((b) => b.textContent);
    expect(bars).toEqual(["P1", "P2", "P3", "P1", "P2", "P3"]);
    expect(within(cal).getAllByTestId("mais-no-dia").map((m) => `${m.closest("[data-day]")!.getAttribute("data-day")}${m.textContent}`)).toEqual([
      "2026-12-15+1", "2026-12-16+1", "2026-12-17+1", "2026-12-18+1", "2026-12-19+1", "2026-12-20+1", "2026-12-21+1", "2026-12-22+1",
    ]);
    expect(screen.getByTestId("sem-data").textContent).toBe("2 cards without a date");

    today.focus();
    fireEvent.keyDown(today, { key: "ArrowRight" });
    expect(document.activeElement?.getAttribute("data-day")).toBe("2026-12-18");
    fireEvent.keyDown(document.activeElement!, { key: "PageDown" });
    expect(document.activeElement?.getAttribute("data-day")).toBe("2027-01-18");
    expect(screen.getByTestId("titulo-do-periodo").textContent).toBe("January 2027");
    fireEvent.keyDown(document.activeElement!, { key: "PageUp" });
    fireEvent.keyDown(document.activeElement!, { key: "Enter" });
    const dayDialog = screen.getByRole("dialog");
    expect(within(dayDialog).getAllByTestId("cartao-do-dia").map((c) => c.textContent)).toEqual(["P1", "P2", "P3", "P4"].map((p) => `2026-12-15 → 2026-12-22${p}`));
    fireEvent.keyDown(dayDialog, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement?.getAttribute("data-day")).toBe("2026-12-18");

    act(() => setViewSetting(k, readViews(k).find((v) => v.type === "calendario")!.id, "escala", "trimestre"));
    expect(within(screen.getByTestId("calendario")).getAllByRole("grid").map((g) => g.getAttribute("aria-label"))).toEqual(["October 2026", "November 2026", "December 2026"]);
    vi.useRealTimers();
  });

  it("creates properties from the bar, refusing reserved names, and the panel hides empty values until asked", () => {
    const { k } = mount();
    fireEvent.click(screen.getByTestId("abrir-propriedades"));
    const name = screen.getByTestId("nova-propriedade");
    fireEvent.change(name, { target: { value: "Dúe DATE" } });
    fireEvent.keyDown(name, { key: "Enter" });
    expect(screen.getByTestId("erro-de-nome").textContent).toBe("That name belongs to a built-in field.");
    fireEvent.change(name, { target: { value: "Estimativa" } });
    fireEvent.change(screen.getAllByLabelText("Type").at(-1)!, { target: { value: "numero" } });
    act(() => fireEvent.keyDown(name, { key: "Enter" }));
    expect(readProperties(k).map((p) => p.name)).toEqual(["Fase", "Estimativa"]);
    fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });

    act(() => createView(k, "Tabela", "tabela"));
    fireEvent.click(screen.getAllByTestId("visao")[1]);
    fireEvent.click(screen.getAllByTestId("linha-da-tabela")[0]);
    const panelFields = within(screen.getByTestId("valores-no-painel"));
    expect(panelFields.queryByLabelText("Estimativa")).toBeNull();
    fireEvent.click(panelFields.getByText("Show empty properties (1)"));
    const field = panelFields.getByLabelText("Estimativa");
    fireEvent.change(field, { target: { value: "2,5" } });
    act(() => fireEvent.blur(field));
    const est = readProperties(k)[1].id;
    expect((k.cards.get(k.allCards().find((c) => c.title === "Um")!.id) as Y.Map<unknown>).get(`v:${est}`)).toBe(2.5);
  });

  it("filters the table and the board by the view's conditions", () => {
    const { k } = mount();
    act(() => {
      createView(k, "Tabela", "tabela");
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
