// Mentions in card comments: who a comment mentions, the comment in pieces for drawing, and the
// suggestions offered while "@" is typed.
import type { Pessoa } from "./document";
import { normalizar } from "./filter";

/** The people picked while writing whose "@" + name still occurs in the text, once each. */
export function mencoesDe(texto: string, escolhidos: Pessoa[]): Pessoa[] {
  const vistos = new Set<string>();
  const out: Pessoa[] = [];
  for (const p of escolhidos) {
    const email = p.email.toLowerCase();
    if (!p.nome || vistos.has(email) || !texto.includes(`@${p.nome}`)) continue;
    vistos.add(email);
    out.push({ email, nome: p.nome });
  }
  return out;
}

export type Pedaco = { texto: string } | { texto: string; mencao: Pessoa };

/** A comment's text in pieces, mentions matched longest name first. */
export function pedacosDoComentario(texto: string, mencoes: Pessoa[]): Pedaco[] {
  const nomes = [...mencoes].filter((m) => m.nome).sort((a, b) => b.nome.length - a.nome.length);
  const out: Pedaco[] = [];
  let solto = "";
  let i = 0;
  while (i < texto.length) {
    const achada = texto[i] === "@" ? nomes.find((m) => texto.startsWith(m.nome, i + 1)) : undefined;
    if (!achada) {
      solto += texto[i++];
      continue;
    }
    if (solto) out.push({ texto: solto });
    solto = "";
    out.push({ texto: `@${achada.nome}`, mencao: achada });
    i += achada.nome.length + 1;
  }
  if (solto) out.push({ texto: solto });
  return out;
}

/** The name a person is suggested by: the name with spaces collapsed, else the e-mail before "@". */
export const nomeSugerido = (p: Pessoa) => p.nome.replace(/\s+/g, " ").trim() || p.email.split("@")[0];

/** The typed text after "@" at the cursor, or null when no suggestion list is open. */
export function consultaNoCursor(texto: string, cursor: number): { consulta: string; inicio: number } | null {
  const achado = /@(\S+)$/.exec(texto.slice(0, cursor));
  return achado ? { consulta: achado[1], inicio: achado.index } : null;
}

/** At most 8 people other than the user matching the typed text, by score then name. */
export function sugestoes(consulta: string, pessoas: Pessoa[], eu: string): Pessoa[] {
  const q = normalizar(consulta.trim());
  const meu = eu.toLowerCase();
  const pontuadas: Array<{ p: Pessoa; nome: string; pontos: number }> = [];
  for (const p of pessoas) {
    if (p.email.toLowerCase() === meu) continue;
    const nome = nomeSugerido(p);
    const n = normalizar(nome);
    const e = normalizar(p.email);
    let pontos = 0;
    if (n.startsWith(q) || e.startsWith(q) || n.split(" ").some((w) => w.startsWith(q))) pontos = 2;
    else if (n.includes(q) || e.includes(q)) pontos = 1;
    if (pontos > 0) pontuadas.push({ p: { email: p.email, nome }, nome, pontos });
  }
  pontuadas.sort((a, b) => b.pontos - a.pontos || a.nome.localeCompare(b.nome));
  return pontuadas.slice(0, 8).map((x) => x.p);
}

/** What choosing a suggestion writes. */
export const textoDaEscolha = (p: Pessoa) => `@${p.nome} `;
