import { agruparPorFaixa, contagemDosBlocos, dataLocal, passaNoFiltro, regua } from "./inicio";
import type { MeuCartao } from "./servidor";

const cartao = (id: string, due: string | null, title = id): MeuCartao => ({
  board: { id: "b1", title: "Portal" },
  card: { id, title, due, number: 1, column: "", labels: [] },
});

// Friday 2026-03-13 as today: the weekend is the 14th and 15th.
const HOJE = "2026-03-13";

describe("the home's card bands", () => {
  const cartoes = [
    cartao("z", "2026-03-20"), // today + 7: still the next 7 days
    cartao("later", "2026-03-21"),
    cartao("b", "2026-03-13", "Beta"),
    cartao("a", "2026-03-13", "Alfa"),
    cartao("old", "2026-03-12"),
    cartao("none", null),
    cartao("soon", "2026-03-14"),
  ];

  it("groups by due date against today, in band order, sorted by date, title and id", () => {
    const bandas = agruparPorFaixa(cartoes, HOJE).map((b) => [b.faixa, b.cartoes.map((c) => c.card.id)]);
    expect(bandas).toEqual([
      ["vencidos", ["old"]],
      ["hoje", ["a", "b"]],
      ["semana", ["soon", "z"]],
      ["depois", ["later"]],
      ["semPrazo", ["none"]],
    ]);
    expect(contagemDosBlocos(cartoes, HOJE)).toEqual({ vencidos: 1, hoje: 2, semana: 2, todos: 7 });
    expect(cartoes.filter((c) => passaNoFiltro(c, { tipo: "faixa", faixa: "semana" }, HOJE)).map((c) => c.card.id)).toEqual([
      "z",
      "soon",
    ]);
    expect(cartoes.filter((c) => passaNoFiltro(c, { tipo: "dia", dia: "2026-03-13" }, HOJE))).toHaveLength(2);
  });

  it("takes today from the local calendar, not from UTC", () => {
    // 23:30 local on the 13th is already the 14th in UTC for zones west of it, and the other way round.
    expect(dataLocal(new Date(2026, 2, 13, 23, 30))).toBe("2026-03-13");
    expect(dataLocal(new Date(2026, 2, 13, 0, 15))).toBe("2026-03-13");
  });
});

describe("the 14-day ruler", () => {
  it("sizes bars against the busiest day within 8% and 78%, dims weekends, leaves empty days bare", () => {
    const many = Array.from({ length: 20 }, (_, i) => cartao(`m${i}`, "2026-03-16"));
    const dias = regua([...many, cartao("one", "2026-03-13"), cartao("out", "2026-03-27"), cartao("past", "2026-03-12")], HOJE);
    expect(dias).toHaveLength(14);
    expect(dias[0].dia).toBe(HOJE);
    expect(dias[13].dia).toBe("2026-03-26");
    expect(dias.map((d) => d.cartoes.length).reduce((a, b) => a + b)).toBe(21);
    expect(dias[3]).toMatchObject({ dia: "2026-03-16", altura: 78, maisCheio: true, fimDeSemana: false });
    expect(dias[0].altura).toBe(8); // 1/20 of 78 would be under the floor
    expect(dias[1]).toMatchObject({ dia: "2026-03-14", altura: 0, fimDeSemana: true, maisCheio: false });
    expect(dias[2].fimDeSemana).toBe(true);
    expect(dias.filter((d) => d.maisCheio)).toHaveLength(1);
  });

  it("has no busiest day and no bars without cards", () => {
    const dias = regua([], HOJE);
    expect(dias.every((d) => d.altura === 0 && !d.maisCheio)).toBe(true);
  });
});
