// The board's people as the kanban offers them: the people a card can be given (assignees and
// person properties) and the groups of a view grouped by a person field, named after them.
import type { Cartao, Pessoa } from "./document";
import { nomeSugerido } from "./mentions";
import { agrupar, type Grupo, type Leitor } from "./views";

/**
 * The board's people and the e-mails already given, each e-mail once (lower case), the board's
 * people first in their order; an e-mail nobody on the board has keeps its own name.
 */
export function pessoasOferecidas(doBoard: Pessoa[], dados: string[]): Pessoa[] {
  const porEmail = new Map<string, Pessoa>();
  for (const p of doBoard) {
    const email = p.email.trim().toLowerCase();
    if (email && !porEmail.has(email)) porEmail.set(email, { email, nome: p.nome });
  }
  for (const e of dados) {
    const email = e.trim().toLowerCase();
    if (email && !porEmail.has(email)) porEmail.set(email, { email, nome: "" });
  }
  return [...porEmail.values()];
}

/** Groups as `agrupar` makes them, with the board's people among a person field's groups, each named. */
export function agruparComPessoas(leitor: Leitor, cartoes: Cartao[], campo: string | null, pessoas: Pessoa[]): Grupo[] {
  const porPessoa = campo !== null && leitor.tipo(campo) === "pessoa";
  const grupos = agrupar(leitor, cartoes, campo, porPessoa ? pessoas.map((p) => p.email) : []);
  if (!porPessoa) return grupos;
  const nomes = new Map(pessoas.map((p) => [p.email.toLowerCase(), nomeSugerido(p)]));
  return grupos.map((g) => (g.vazio ? g : { ...g, nome: nomes.get(g.valor) ?? g.valor }));
}
