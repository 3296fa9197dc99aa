// A zone far from UTC with a daylight-saving change inside the tested months: a date rule that
// slips to UTC or counts hours instead of days shows here.
process.env.TZ = "Pacific/Auckland";
import { describe, expect, it } from "vitest";
import { barrasDaSemana, diaPelaTecla, diasEntre, escondidosPorDia, mesesDoPeriodo, passo, periodoDaEscala, semanasDoMes, somarDias } from "./calendar";

describe("the periods of a scale", () => {
  it.each([
    ["semana", "2026-12-17", ["2026-12-13", "2026-12-19"]],
    ["semana", "2026-09-27", ["2026-09-27", "2026-10-03"]], // the day the clocks change
    ["mes", "2026-02-10", ["2026-02-01", "2026-02-28"]],
    ["mes", "2028-02-29", ["2028-02-01", "2028-02-29"]],
    ["trimestre", "2026-05-31", ["2026-04-01", "2026-06-30"]],
    ["trimestre", "2026-12-17", ["2026-10-01", "2026-12-31"]],
  ] as const)("%s around %s", (escala, dia, periodo) => {
    expect(periodoDaEscala(escala, dia)).toEqual(periodo);
  });

  it("steps by a week, a month or three months, and a quarter draws three months", () => {
    expect(passo("semana", "2026-12-30", 1)).toBe("2027-01-06");
    expect(passo("mes", "2026-01-31", 1)).toBe("2026-02-01");
    expect(passo("trimestre", "2026-01-15", -1)).toBe("2025-10-01");
    expect(mesesDoPeriodo("trimestre", "2026-08-09")).toEqual(["2026-07-01", "2026-08-01", "2026-09-01"]);
    expect(mesesDoPeriodo("semana", "2026-08-31")).toEqual(["2026-08-01"]);
  });

  it("counts calendar days across a clock change", () => {
    expect(new Date(2026, 11, 17).getTimezoneOffset()).toBe(-780);
    expect(diasEntre("2026-09-26", "2026-09-28")).toBe(2);
    expect(diasEntre("2026-04-06", "2026-04-04")).toBe(-2);
    expect(somarDias("2026-09-26", 1)).toBe("2026-09-27");
    expect(somarDias("2026-12-31", 1)).toBe("2027-01-01");
  });

  it("lays a month out in whole weeks from Sunday to Saturday", () => {
    const semanas = semanasDoMes("2026-02-01"); // starts on a Sunday, 28 days
    expect(semanas.map((s) => [s[0], s[6]])).toEqual([
      ["2026-02-01", "2026-02-07"],
      ["2026-02-08", "2026-02-14"],
      ["2026-02-15", "2026-02-21"],
      ["2026-02-22", "2026-02-28"],
    ]);
    const agosto = semanasDoMes("2026-08-01"); // starts on a Saturday: six rows
    expect(agosto.length).toBe(6);
    expect([agosto[0][0], agosto[5][6]]).toEqual(["2026-07-26", "2026-09-05"]);
  });
});

describe("cards across days", () => {
  const semana = ["2026-12-13", "2026-12-14", "2026-12-15", "2026-12-16", "2026-12-17", "2026-12-18", "2026-12-19"];

  it("cuts a period at the week's ends and stacks overlapping cards in lanes", () => {
    const barras = barrasDaSemana(semana, [
      { id: "curto", inicio: "2026-12-15", fim: "2026-12-15" },
      { id: "longo", inicio: "2026-12-01", fim: "2026-12-16" },
      { id: "depois", inicio: "2026-12-18", fim: "2027-01-03" },
      { id: "mesmoDia", inicio: "2026-12-15", fim: "2026-12-17" },
      { id: "fora", inicio: "2026-12-20", fim: "2026-12-21" },
      { id: "livre", inicio: "2026-12-17", fim: "2026-12-17" },
    ]);
    expect(barras).toEqual([
      { id: "longo", coluna: 0, dias: 4, faixa: 0, continuaAntes: true, continuaDepois: false },
      { id: "mesmoDia", coluna: 2, dias: 3, faixa: 1, continuaAntes: false, continuaDepois: false },
      { id: "curto", coluna: 2, dias: 1, faixa: 2, continuaAntes: false, continuaDepois: false },
      { id: "livre", coluna: 4, dias: 1, faixa: 0, continuaAntes: false, continuaDepois: false },
      { id: "depois", coluna: 5, dias: 2, faixa: 0, continuaAntes: false, continuaDepois: true },
    ]);
    // With two lanes shown, the third lane's card is counted on its day only.
    expect(escondidosPorDia(barras, 2)).toEqual([0, 0, 1, 0, 0, 0, 0]);
    expect(escondidosPorDia(barras, 1)).toEqual([0, 0, 2, 1, 1, 0, 0]);
  });
});

describe("moving through the calendar by keyboard", () => {
  it.each([
    ["ArrowRight", "2026-12-31", "mes", "2027-01-01"],
    ["ArrowUp", "2026-12-03", "mes", "2026-11-26"],
    ["Home", "2026-12-17", "mes", "2026-12-13"],
    ["End", "2026-12-17", "mes", "2026-12-19"],
    ["PageDown", "2026-01-31", "mes", "2026-02-28"],
    ["PageUp", "2026-03-15", "trimestre", "2025-12-15"],
    ["PageDown", "2026-12-17", "semana", "2026-12-24"],
    ["Tab", "2026-12-17", "mes", null],
  ] as const)("%s from %s (%s)", (tecla, dia, escala, alvo) => {
    expect(diaPelaTecla(tecla, dia, escala)).toBe(alvo);
  });
});
