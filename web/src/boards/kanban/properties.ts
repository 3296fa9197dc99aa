// A kanban's own card properties: their definitions (name, type, options), the values cards hold
// under "v:", "f:" and "m:" keys, and the change of a property's type, which rewrites every card
// in one transaction so a co-editor never sees half-converted cards.
import * as Y from "yjs";
import { CORES, lerCor, novoId, num, txt, type Cor, type Kanban } from "./document";
import { normalizar } from "./filter";
import { umPasso } from "./order";

export const TIPOS_DE_PROPRIEDADE = ["texto", "numero", "selecao", "multi", "data", "periodo", "pessoa", "caixa", "link", "relacao"] as const;
export type TipoDePropriedade = (typeof TIPOS_DE_PROPRIEDADE)[number];
export const lerTipo = (v: unknown): TipoDePropriedade => ((TIPOS_DE_PROPRIEDADE as readonly unknown[]).includes(v) ? (v as TipoDePropriedade) : "texto");

/** The member-list types: their values are "m:" keys. */
export const TIPOS_DE_LISTA: readonly TipoDePropriedade[] = ["multi", "pessoa", "relacao"];

export interface Opcao {
  id: string;
  nome: string;
  cor: Cor;
  ordem: number;
}

export interface Propriedade {
  id: string;
  nome: string;
  tipo: TipoDePropriedade;
  noCartao: boolean;
  ordem: number;
  opcoes: Opcao[];
}

export type ErroDeNome = "vazio" | "reservado" | "repetido";

const RESERVADOS = [
  "nome", "name", "titulo", "title", "status", "responsaveis", "responsavel", "members", "owner", "etiquetas", "labels",
  "prazo", "due date", "due", "feito", "done", "progresso", "progress", "descricao", "description", "checklist",
  "comentarios", "comments", "anexos", "attachments",
];

type Mapa = Y.Map<unknown>;
const mapa = (v: unknown): Mapa | null => (v instanceof Y.Map ? (v as Mapa) : null);
const comparavel = (nome: string) => normalizar(nome).trim();

/** A property or view name as stored: spaces collapsed, trimmed, at most 40 characters. */
export const limparNome = (nome: string) => [...nome.replace(/\s+/g, " ").trim()].slice(0, 40).join("").trim();

/** Why a name cannot be used (null when it can); `exceto` is the property being renamed. */
export function validarNome(kanban: Kanban, nome: string, exceto?: string): ErroDeNome | null {
  const limpo = limparNome(nome);
  if (!limpo) return "vazio";
  const c = comparavel(limpo);
  if (RESERVADOS.includes(c)) return "reservado";
  if (lerPropriedades(kanban).some((p) => p.id !== exceto && comparavel(p.nome) === c)) return "repetido";
  return null;
}

const lerOpcoes = (v: unknown): Opcao[] => {
  const m = mapa(v);
  if (!m) return [];
  const out: Opcao[] = [];
  m.forEach((o, id) => {
    const om = mapa(o);
    const obj = om ? { nome: om.get("nome"), cor: om.get("cor"), ordem: om.get("ordem") } : ((o ?? {}) as { nome?: unknown; cor?: unknown; ordem?: unknown });
    out.push({ id, nome: txt(obj.nome), cor: lerCor(obj.cor), ordem: num(obj.ordem) });
  });
  return out.sort((a, b) => a.ordem - b.ordem || (a.id < b.id ? -1 : 1));
};

/** The properties in order. */
export function lerPropriedades(kanban: Kanban): Propriedade[] {
  const out: Propriedade[] = [];
  kanban.propriedades.forEach((v, id) => {
    const m = mapa(v);
    if (!m) return;
    out.push({ id, nome: txt(m.get("nome")), tipo: lerTipo(m.get("tipo")), noCartao: m.get("noCartao") === true, ordem: num(m.get("ordem")), opcoes: lerOpcoes(m.get("opcoes")) });
  });
  return out.sort((a, b) => a.ordem - b.ordem || (a.id < b.id ? -1 : 1));
}

export const propriedade = (kanban: Kanban, id: string) => lerPropriedades(kanban).find((p) => p.id === id) ?? null;

const opcaoNova = (nome: string, cor: Cor, ordem: number) => {
  const m = new Y.Map<unknown>();
  m.set("nome", nome);
  m.set("cor", cor);
  m.set("ordem", ordem);
  return m;
};

/** Options typed for a new property: non-empty names, the first of each, numbered 1..n. */
function opcoesIniciais(nomes: Array<{ nome: string; cor?: Cor }>): Array<{ nome: string; cor: Cor }> {
  const vistos = new Set<string>();
  const out: Array<{ nome: string; cor: Cor }> = [];
  for (const o of nomes) {
    const nome = limparNome(o.nome);
    if (!nome || vistos.has(comparavel(nome))) continue;
    vistos.add(comparavel(nome));
    out.push({ nome, cor: o.cor ?? CORES[out.length % CORES.length] });
  }
  return out;
}

/** Creates a property; answers its id, or the name's error. */
export function criarPropriedade(
  kanban: Kanban,
  p: { nome: string; tipo: TipoDePropriedade; noCartao?: boolean; opcoes?: Array<{ nome: string; cor?: Cor }> },
): { id: string } | { erro: ErroDeNome } {
  const erro = validarNome(kanban, p.nome);
  if (erro) return { erro };
  const id = novoId();
  const ordem = Math.max(0, ...lerPropriedades(kanban).map((x) => x.ordem)) + 1;
  kanban.mudar(() => {
    const m = new Y.Map<unknown>();
    m.set("nome", limparNome(p.nome));
    m.set("tipo", p.tipo);
    m.set("noCartao", p.noCartao === true);
    m.set("ordem", ordem);
    const opcoes = new Y.Map<unknown>();
    opcoesIniciais(p.opcoes ?? []).forEach((o, i) => opcoes.set(novoId(), opcaoNova(o.nome, o.cor, i + 1)));
    m.set("opcoes", opcoes);
    kanban.propriedades.set(id, m);
  });
  return { id };
}

const cartoesEmMapa = (kanban: Kanban): Array<[string, Mapa]> => {
  const out: Array<[string, Mapa]> = [];
  kanban.cartoes.forEach((v, id) => {
    const m = mapa(v);
    if (m) out.push([id, m]);
  });
  return out;
};

const chavesDa = (cartao: Mapa, id: string) => [...cartao.keys()].filter((k) => k === `v:${id}` || k === `f:${id}` || k.startsWith(`m:${id}:`));
const membros = (cartao: Mapa, id: string) =>
  [...cartao.keys()].filter((k) => k.startsWith(`m:${id}:`) && cartao.get(k) === true).map((k) => k.slice(`m:${id}:`.length));

function opcoesDoMapa(kanban: Kanban, id: string): Mapa | null {
  const m = mapa(kanban.propriedades.get(id));
  if (!m) return null;
  let o = mapa(m.get("opcoes"));
  if (!o) {
    o = new Y.Map();
    m.set("opcoes", o);
  }
  return o;
}

/** Adds an option (at the end); null for a blank name. */
export function adicionarOpcao(kanban: Kanban, propriedadeId: string, nome: string, cor?: Cor): string | null {
  const limpo = limparNome(nome);
  const p = propriedade(kanban, propriedadeId);
  if (!limpo || !p) return null;
  const id = novoId();
  kanban.mudar(() => opcoesDoMapa(kanban, propriedadeId)?.set(id, opcaoNova(limpo, cor ?? CORES[p.opcoes.length % CORES.length], Math.max(0, ...p.opcoes.map((o) => o.ordem)) + 1)));
  return id;
}

export function editarOpcao(kanban: Kanban, propriedadeId: string, opcaoId: string, mudanca: { nome?: string; cor?: Cor }): void {
  kanban.mudar(() => {
    const o = mapa(opcoesDoMapa(kanban, propriedadeId)?.get(opcaoId));
    if (!o) return;
    const nome = mudanca.nome === undefined ? "" : limparNome(mudanca.nome);
    if (nome) o.set("nome", nome);
    if (mudanca.cor) o.set("cor", mudanca.cor);
  });
}

/** Deletes an option, clearing the cards' values that hold it. */
export function apagarOpcao(kanban: Kanban, propriedadeId: string, opcaoId: string): void {
  kanban.mudar(() => {
    opcoesDoMapa(kanban, propriedadeId)?.delete(opcaoId);
    for (const [, c] of cartoesEmMapa(kanban)) {
      if (c.get(`v:${propriedadeId}`) === opcaoId) c.delete(`v:${propriedadeId}`);
      c.delete(`m:${propriedadeId}:${opcaoId}`);
    }
  });
}

/**
 * Edits a property: name and shown-on-card, then its options (those no longer listed deleted,
 * listed ones updated, ones without an id added), then the type change. Answers the name's error.
 */
export function editarPropriedade(
  kanban: Kanban,
  id: string,
  mudanca: { nome?: string; noCartao?: boolean; opcoes?: Array<{ id?: string; nome: string; cor?: Cor }>; tipo?: TipoDePropriedade },
): ErroDeNome | null {
  const antes = propriedade(kanban, id);
  if (!antes) return null;
  if (mudanca.nome !== undefined) {
    const erro = validarNome(kanban, mudanca.nome, id);
    if (erro) return erro;
  }
  kanban.mudar(() => {
    const m = mapa(kanban.propriedades.get(id))!;
    if (mudanca.nome !== undefined) m.set("nome", limparNome(mudanca.nome));
    if (mudanca.noCartao !== undefined) m.set("noCartao", mudanca.noCartao);
    if (mudanca.opcoes) {
      const listadas = new Set(mudanca.opcoes.flatMap((o) => (o.id ? [o.id] : [])));
      for (const o of antes.opcoes) if (!listadas.has(o.id)) apagarOpcao(kanban, id, o.id);
      for (const o of mudanca.opcoes) {
        if (o.id) editarOpcao(kanban, id, o.id, o);
        else adicionarOpcao(kanban, id, o.nome, o.cor);
      }
    }
    if (mudanca.tipo && mudanca.tipo !== antes.tipo) converterTipo(kanban, id, mudanca.tipo);
  });
  return null;
}

/** Moves a property one place up or down. */
export function moverPropriedade(kanban: Kanban, id: string, direcao: -1 | 1): void {
  const props = lerPropriedades(kanban);
  const i = props.findIndex((p) => p.id === id);
  const nova = i < 0 ? null : umPasso(props.map((p) => p.ordem), i, direcao);
  if (nova !== null) kanban.mudar(() => mapa(kanban.propriedades.get(id))?.set("ordem", nova));
}

/** Deletes a property, its values on every card and every view's reference to it. */
export function apagarPropriedade(kanban: Kanban, id: string): void {
  kanban.mudar(() => {
    kanban.propriedades.delete(id);
    for (const [, c] of cartoesEmMapa(kanban)) for (const k of chavesDa(c, id)) c.delete(k);
    kanban.visoes.forEach((v) => {
      const visao = mapa(v);
      if (!visao) return;
      for (const chave of ["ordenar", "agrupar", "data", "por"]) {
        if (visao.get(chave) === id) {
          visao.delete(chave);
          if (chave === "ordenar") visao.delete("desc");
        }
      }
      mapa(visao.get("colunas"))?.delete(id);
      const condicoes = mapa(visao.get("condicoes"));
      condicoes?.forEach((c, cid) => {
        if (txt(mapa(c)?.get("campo") ?? (c as { campo?: unknown } | null)?.campo) === id) condicoes.delete(cid);
      });
    });
  });
}

// ---- values ----

const DATA = /^\d{4}-\d{2}-\d{2}$/;
const dataValida = (s: string) => {
  if (!DATA.test(s)) return false;
  const [a, m, d] = s.split("-").map(Number);
  const x = new Date(a, m - 1, d);
  return x.getFullYear() === a && x.getMonth() === m - 1 && x.getDate() === d;
};

function noCartao(kanban: Kanban, cartaoId: string, fazer: (c: Mapa) => void): void {
  const c = mapa(kanban.cartoes.get(cartaoId));
  if (c) kanban.mudar(() => fazer(c));
}

/** Text and link: line breaks normalised, trimmed; empty removes it. */
export function definirTexto(kanban: Kanban, cartaoId: string, p: string, texto: string): void {
  const limpo = texto.replace(/\r\n?/g, "\n").trim();
  noCartao(kanban, cartaoId, (c) => (limpo ? c.set(`v:${p}`, limpo) : c.delete(`v:${p}`)));
}

export function definirNumero(kanban: Kanban, cartaoId: string, p: string, n: number | null): void {
  noCartao(kanban, cartaoId, (c) => (n !== null && Number.isFinite(n) ? c.set(`v:${p}`, n) : c.delete(`v:${p}`)));
}

export function definirCaixa(kanban: Kanban, cartaoId: string, p: string, marcada: boolean): void {
  noCartao(kanban, cartaoId, (c) => (marcada ? c.set(`v:${p}`, true) : c.delete(`v:${p}`)));
}

export function definirData(kanban: Kanban, cartaoId: string, p: string, data: string | null): void {
  noCartao(kanban, cartaoId, (c) => (data && dataValida(data) ? c.set(`v:${p}`, data) : c.delete(`v:${p}`)));
}

function gravarPeriodo(c: Mapa, p: string, inicio: string | null, fim: string | null): void {
  c.delete(`v:${p}`);
  c.delete(`f:${p}`);
  const a = inicio && dataValida(inicio) ? inicio : null;
  const b = fim && dataValida(fim) ? fim : null;
  if (!a && !b) return;
  let [i, f] = [a ?? b!, b ?? a!];
  if (f < i) [i, f] = [f, i];
  c.set(`v:${p}`, i);
  if (f !== i) c.set(`f:${p}`, f);
}

/** A period: the end kept only when it differs from the start; an end before the start swaps them. */
export function definirPeriodo(kanban: Kanban, cartaoId: string, p: string, inicio: string | null, fim: string | null): void {
  noCartao(kanban, cartaoId, (c) => gravarPeriodo(c, p, inicio, fim));
}

export function definirSelecao(kanban: Kanban, cartaoId: string, p: string, opcaoId: string | null): void {
  noCartao(kanban, cartaoId, (c) => (opcaoId ? c.set(`v:${p}`, opcaoId) : c.delete(`v:${p}`)));
}

/** Toggles one member of a multi, person or relation value (e-mails lower-cased; only existing cards relate). */
export function alternarMembro(kanban: Kanban, cartaoId: string, p: string, membro: string): void {
  const tipo = propriedade(kanban, p)?.tipo;
  const chave = tipo === "pessoa" ? membro.trim().toLowerCase() : membro;
  if (!chave || (tipo === "relacao" && !mapa(kanban.cartoes.get(chave)))) return;
  noCartao(kanban, cartaoId, (c) => (c.get(`m:${p}:${chave}`) === true ? c.delete(`m:${p}:${chave}`) : c.set(`m:${p}:${chave}`, true)));
}

// ---- type change ----

const VERDADEIROS = new Set(["sim", "yes", "x", "true", "1", "marcado", "checked"]);
const SETA = /→|->/;
const pareceEmail = (s: string) => /^[^\s,@]+@[^\s,@]+$/.test(s);

/** A number read from text: trimmed, the first "," as ".", finite only. */
export function lerNumero(texto: string): number | null {
  const t = texto.trim().replace(",", ".");
  if (!t) return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
}

/** Rewrites every card's value of a property under a new type (call inside one transaction). */
function converterTipo(kanban: Kanban, id: string, novo: TipoDePropriedade): void {
  const antes = propriedade(kanban, id)!;
  const nomeDa = new Map(antes.opcoes.map((o) => [o.id, o.nome]));
  const pm = mapa(kanban.propriedades.get(id))!;
  const opcoes = opcoesDoMapa(kanban, id)!;
  const porNome = new Map(antes.opcoes.map((o) => [comparavel(o.nome), o.id]));
  let contagem = antes.opcoes.length;
  let maior = Math.max(0, ...antes.opcoes.map((o) => o.ordem));
  const opcaoPara = (nome: string): string | null => {
    const limpo = limparNome(nome);
    if (!limpo) return null;
    const achada = porNome.get(comparavel(limpo));
    if (achada) return achada;
    const oid = novoId();
    opcoes.set(oid, opcaoNova(limpo, CORES[contagem % CORES.length], ++maior));
    contagem += 1;
    porNome.set(comparavel(limpo), oid);
    return oid;
  };
  for (const [, c] of cartoesEmMapa(kanban)) {
    const v = c.get(`v:${id}`);
    const fim = txt(c.get(`f:${id}`));
    let exibidos: string[];
    switch (antes.tipo) {
      case "numero":
        exibidos = typeof v === "number" && Number.isFinite(v) ? [String(v)] : [];
        break;
      case "caixa":
        exibidos = v === true ? ["sim"] : [];
        break;
      case "selecao":
        exibidos = typeof v === "string" && nomeDa.has(v) ? [nomeDa.get(v)!] : [];
        break;
      case "multi":
        exibidos = membros(c, id).flatMap((o) => (nomeDa.has(o) ? [nomeDa.get(o)!] : []));
        break;
      case "pessoa":
        exibidos = membros(c, id);
        break;
      case "relacao":
        exibidos = membros(c, id).flatMap((r) => {
          const outro = mapa(kanban.cartoes.get(r));
          return outro ? [txt(outro.get("texto"))] : [];
        });
        break;
      case "periodo":
        exibidos = txt(v) ? [fim && fim !== txt(v) ? `${txt(v)} → ${fim}` : txt(v)] : [];
        break;
      default:
        exibidos = txt(v) ? [txt(v)] : [];
    }
    const inicioDoPeriodo = antes.tipo === "periodo" ? txt(v) || null : null;
    const fimDoPeriodo = antes.tipo === "periodo" ? fim || inicioDoPeriodo : null;
    const selecionada = antes.tipo === "selecao" && typeof v === "string" && nomeDa.has(v) ? v : null;
    const multiOpcoes = antes.tipo === "multi" ? membros(c, id).filter((o) => nomeDa.has(o)) : [];
    for (const k of chavesDa(c, id)) c.delete(k);
    const primeiro = exibidos[0] ?? "";
    switch (novo) {
      case "texto":
      case "link": {
        const t = exibidos.join(", ").trim();
        if (t) c.set(`v:${id}`, t);
        break;
      }
      case "numero": {
        const n = lerNumero(primeiro);
        if (n !== null) c.set(`v:${id}`, n);
        break;
      }
      case "caixa":
        if (antes.tipo === "caixa" || exibidos.some((e) => VERDADEIROS.has(comparavel(e)))) c.set(`v:${id}`, true);
        break;
      case "data": {
        const d = inicioDoPeriodo ?? primeiro.split(SETA)[0].trim();
        if (dataValida(d)) c.set(`v:${id}`, d);
        break;
      }
      case "periodo":
        if (inicioDoPeriodo) gravarPeriodo(c, id, inicioDoPeriodo, fimDoPeriodo);
        else {
          const [a, b] = primeiro.split(SETA).map((s) => s.trim());
          gravarPeriodo(c, id, a ?? null, b ?? null);
        }
        break;
      case "selecao": {
        const oid = multiOpcoes.length > 0 ? multiOpcoes[0] : selecionada ?? (exibidos.flatMap(partes)[0] !== undefined ? opcaoPara(exibidos.flatMap(partes)[0]) : null);
        if (oid) c.set(`v:${id}`, oid);
        break;
      }
      case "multi": {
        const ids = selecionada ? [selecionada] : multiOpcoes.length > 0 ? multiOpcoes : exibidos.flatMap(partes).flatMap((n) => opcaoPara(n) ?? []);
        for (const oid of ids) c.set(`m:${id}:${oid}`, true);
        break;
      }
      case "pessoa":
        for (const e of exibidos.flatMap(partes)) if (pareceEmail(e)) c.set(`m:${id}:${e.toLowerCase()}`, true);
        break;
      case "relacao":
        break;
    }
  }
  pm.set("tipo", novo);
  function partes(valor: string): string[] {
    return antes.tipo === "texto" || antes.tipo === "link" ? valor.split(",").map((s) => s.trim()).filter(Boolean) : [valor];
  }
}
