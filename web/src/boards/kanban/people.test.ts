import * as Y from "yjs";
import { Kanban } from "./document";
import { alternarMembro, criarPropriedade } from "./properties";
import { agruparComPessoas, pessoasOferecidas } from "./people";
import { Leitor } from "./views";

const ANA = { email: "Ana.Souza@zel.app", nome: "Ana  Souza" };
const BRUNO = { email: "bruno.lima@zel.app", nome: "" };

describe("the board's people in a kanban", () => {
  it("offers the board's people first, then e-mails already given, each once in lower case", () => {
    expect(pessoasOferecidas([ANA, BRUNO, { email: "ana.souza@zel.app", nome: "Outra" }], ["carla@fora.com", "ana.souza@zel.app"])).toEqual([
      { email: "ana.souza@zel.app", nome: "Ana  Souza" },
      { email: "bruno.lima@zel.app", nome: "" },
      { email: "carla@fora.com", nome: "" },
    ]);
  });

  it.each([["responsaveis"], ["pessoa"]])("groups by %s with a group for each member, named, even without cards, and the empty group last", (campo) => {
    const k = new Kanban(new Y.Doc());
    const [a] = k.criarColunas(["A"]);
    const criada = campo === "pessoa" ? criarPropriedade(k, { nome: "Revisor", tipo: "pessoa" }) : null;
    const propriedade = criada && "id" in criada ? criada.id : null;
    const dar = (cartao: string, email: string) => (propriedade ? alternarMembro(k, cartao, propriedade, email) : k.alternarResponsavel(cartao, email));
    const um = k.adicionarCartao(a, "Um");
    const dois = k.adicionarCartao(a, "Dois");
    k.adicionarCartao(a, "Três");
    dar(um, "carla@fora.com");
    dar(dois, "carla@fora.com");
    dar(dois, "ana.souza@zel.app");
    const leitor = new Leitor(k);
    const grupos = agruparComPessoas(leitor, k.todosOsCartoes(), propriedade ?? campo, [ANA, BRUNO]);
    expect(grupos.map((g) => [g.valor, g.nome, g.vazio, g.cartoes.map((c) => c.texto).sort()])).toEqual([
      ["ana.souza@zel.app", "Ana Souza", false, ["Dois"]],
      ["bruno.lima@zel.app", "bruno.lima", false, []],
      ["carla@fora.com", "carla@fora.com", false, ["Dois", "Um"]],
      ["", "", true, ["Três"]],
    ]);
    expect(new Set(grupos.slice(0, 3).map((g) => g.cor)).size).toBe(3);
  });

  it("leaves other groupings as they are", () => {
    const k = new Kanban(new Y.Doc());
    const [a] = k.criarColunas(["A"]);
    k.adicionarCartao(a, "Um");
    expect(agruparComPessoas(new Leitor(k), k.todosOsCartoes(), "status", [ANA]).map((g) => g.nome)).toEqual(["A"]);
  });
});
