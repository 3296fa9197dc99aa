// A kanban's saved views: their definitions, the fields cards are read by (built-in ones and
// the kanban's properties), the conditions that filter cards, sorting and grouping. Every date
// rule uses the local calendar date.
import * as Y from "yjs";
import { CORES, lerCor, novoId, num, txt, type Cartao, type Cor, type Kanban } from "./document";
import { hojeLocal, normalizar } from "./filter";
import { lerNumero, lerPropriedades, limparNome, type Propriedade } from "./properties";
import { indiceDe, type IndiceDoKanban } from "./cardIndex";

export const TIPOS_DE_VISAO = ["quadro", "tabela", "linhaDoTempo", "calendario", "grafico"] as const;
export type TipoDeVisao = (typeof TIPOS_DE_VISAO)[number];
export const VISAO_PADRAO = "quadro";

export interface Condicao {
  id: string;
  campo: string;
  op: string;
  valor: string;
  ordem: number;
}

export interface Visao {
  id: string;
  nome: string;
  tipo: TipoDeVisao;
  ordem: number;
  condicoes: Condicao[];
  ordenar: string | null;
  desc: boolean;
  agrupar: string | null;
  colunas: Array<{ campo: string; ordem: number }>;
  data: string | null;
  por: string | null;
  grafico: "rosca" | "barras";
  escala: "semana" | "mes" | "trimestre";
}

type Mapa = Y.Map<unknown>;
const mapa = (v: unknown): Mapa | null => (v instanceof Y.Map ? (v as Mapa) : null);
const campoDe = (v: unknown, chave: string): unknown => (mapa(v) ? mapa(v)!.get(chave) : (v as Record<string, unknown> | null)?.[chave]);

/** The key a kanban's remembered view is stored under on this machine. */
export const chaveDaVisao = (chaveDoKanban: string) => `zel:kanban-visao:${chaveDoKanban}`;

export function lerVisoes(kanban: Kanban): Visao[] {
  const out: Visao[] = [];
  kanban.visoes.forEach((v, id) => {
    const m = mapa(v);
    if (!m) return;
    const condicoes: Condicao[] = [];
    mapa(m.get("condicoes"))?.forEach((c, cid) =>
      condicoes.push({ id: cid, campo: txt(campoDe(c, "campo")), op: txt(campoDe(c, "op")), valor: txt(campoDe(c, "valor")), ordem: num(campoDe(c, "ordem")) }),
    );
    const colunas: Array<{ campo: string; ordem: number }> = [];
    mapa(m.get("colunas"))?.forEach((o, campo) => colunas.push({ campo, ordem: num(o) }));
    const tipo = txt(m.get("tipo"));
    const escala = txt(m.get("escala"));
    out.push({
      id,
      nome: txt(m.get("nome")),
      tipo: (TIPOS_DE_VISAO as readonly string[]).includes(tipo) ? (tipo as TipoDeVisao) : "quadro",
      ordem: num(m.get("ordem")),
      condicoes: condicoes.sort((a, b) => a.ordem - b.ordem || (a.id < b.id ? -1 : 1)),
      ordenar: txt(m.get("ordenar")) || null,
      desc: m.get("desc") === true,
      agrupar: txt(m.get("agrupar")) || null,
      colunas: colunas.sort((a, b) => a.ordem - b.ordem),
      data: txt(m.get("data")) || null,
      por: txt(m.get("por")) || null,
      grafico: m.get("grafico") === "barras" ? "barras" : "rosca",
      escala: escala === "semana" || escala === "trimestre" ? escala : "mes",
    });
  });
  if (out.length === 0) return [visaoImplicita()];
  return out.sort((a, b) => a.ordem - b.ordem || (a.id < b.id ? -1 : 1));
}

const visaoImplicita = (): Visao => ({
  id: VISAO_PADRAO, nome: "", tipo: "quadro", ordem: 1, condicoes: [], ordenar: null, desc: false, agrupar: null, colunas: [], data: null, por: null, grafico: "rosca", escala: "mes",
});

/** The view's map, the implicit board view written first when the kanban has none. */
function mapaDaVisao(kanban: Kanban, id: string): Mapa | null {
  if (kanban.visoes.size === 0 && id === VISAO_PADRAO) {
    const m = new Y.Map<unknown>();
    m.set("nome", "");
    m.set("tipo", "quadro");
    m.set("ordem", 1);
    m.set("condicoes", new Y.Map());
    kanban.visoes.set(VISAO_PADRAO, m);
  }
  return mapa(kanban.visoes.get(id));
}

function escreverVisao(kanban: Kanban, id: string, fazer: (m: Mapa) => void): void {
  kanban.mudar(() => {
    const m = mapaDaVisao(kanban, id);
    if (m) fazer(m);
  });
}

const proximaOrdem = (kanban: Kanban) => Math.max(0, ...lerVisoes(kanban).map((v) => v.ordem)) + 1;

function colunasPadrao(props: Propriedade[]): string[] {
  return ["status", "responsaveis", "etiquetas", "prazo", ...props.filter((p) => p.noCartao).map((p) => p.id)];
}

function dataPadrao(props: Propriedade[]): string {
  return props.find((p) => p.tipo === "periodo")?.id ?? props.find((p) => p.tipo === "data")?.id ?? "prazo";
}

/** Creates a view with its type's defaults; answers its id. */
export function criarVisao(kanban: Kanban, nome: string, tipo: TipoDeVisao): string {
  const id = novoId();
  const props = lerPropriedades(kanban);
  kanban.mudar(() => {
    mapaDaVisao(kanban, VISAO_PADRAO);
    const m = new Y.Map<unknown>();
    m.set("nome", limparNome(nome));
    m.set("tipo", tipo);
    m.set("ordem", proximaOrdem(kanban));
    m.set("condicoes", new Y.Map());
    if (tipo === "tabela") {
      const colunas = new Y.Map<unknown>();
      colunasPadrao(props).forEach((c, i) => colunas.set(c, i + 1));
      m.set("colunas", colunas);
    }
    if (tipo === "linhaDoTempo" || tipo === "calendario") m.set("data", dataPadrao(props));
    if (tipo === "grafico") m.set("por", "status");
    kanban.visoes.set(id, m);
  });
  return id;
}

export function renomearVisao(kanban: Kanban, id: string, nome: string): void {
  const limpo = limparNome(nome);
  if (limpo) escreverVisao(kanban, id, (m) => m.set("nome", limpo));
}

/** Copies a view, placed between it and the next one; answers the copy's id. */
export function duplicarVisao(kanban: Kanban, id: string, nome: string): string | null {
  const visoes = lerVisoes(kanban);
  const i = visoes.findIndex((v) => v.id === id);
  if (i < 0) return null;
  const origem = visoes[i];
  const ordem = i + 1 < visoes.length ? (origem.ordem + visoes[i + 1].ordem) / 2 : origem.ordem + 1;
  const novo = novoId();
  kanban.mudar(() => {
    mapaDaVisao(kanban, id);
    const m = new Y.Map<unknown>();
    m.set("nome", limparNome(nome));
    m.set("tipo", origem.tipo);
    m.set("ordem", ordem);
    const condicoes = new Y.Map<unknown>();
    for (const c of origem.condicoes) condicoes.set(novoId(), condicaoEmMapa(c));
    m.set("condicoes", condicoes);
    if (origem.colunas.length > 0) {
      const colunas = new Y.Map<unknown>();
      for (const c of origem.colunas) colunas.set(c.campo, c.ordem);
      m.set("colunas", colunas);
    }
    for (const [k, v] of [["ordenar", origem.ordenar], ["agrupar", origem.agrupar], ["data", origem.data], ["por", origem.por]] as const) if (v) m.set(k, v);
    if (origem.desc) m.set("desc", true);
    m.set("grafico", origem.grafico);
    m.set("escala", origem.escala);
    kanban.visoes.set(novo, m);
  });
  return novo;
}

/** Deletes a view; refused (false) while fewer than two views exist. */
export function apagarVisao(kanban: Kanban, id: string): boolean {
  if (kanban.visoes.size < 2 || !kanban.visoes.has(id)) return false;
  kanban.mudar(() => kanban.visoes.delete(id));
  return true;
}

/** Sets one of the view's settings; null removes it. */
export function definirNaVisao(
  kanban: Kanban,
  id: string,
  chave: "ordenar" | "desc" | "agrupar" | "data" | "por" | "grafico" | "escala",
  valor: string | boolean | null,
): void {
  escreverVisao(kanban, id, (m) => (valor === null ? m.delete(chave) : m.set(chave, valor)));
}

const condicaoEmMapa = (c: Omit<Condicao, "id">) => {
  const m = new Y.Map<unknown>();
  m.set("campo", c.campo);
  m.set("op", c.op);
  m.set("valor", c.valor);
  m.set("ordem", c.ordem);
  return m;
};

const condicoesDe = (m: Mapa) => {
  let c = mapa(m.get("condicoes"));
  if (!c) {
    c = new Y.Map();
    m.set("condicoes", c);
  }
  return c;
};

/** Adds a condition on a field with its type's first operator and an empty value. */
export function adicionarCondicao(kanban: Kanban, visaoId: string, campo: string): string {
  const id = novoId();
  const op = operadoresDe(tipoDoCampo(campo, lerPropriedades(kanban)) ?? "texto")[0];
  const ordem = Math.max(0, ...(lerVisoes(kanban).find((v) => v.id === visaoId)?.condicoes.map((c) => c.ordem) ?? [])) + 1;
  escreverVisao(kanban, visaoId, (m) => condicoesDe(m).set(id, condicaoEmMapa({ campo, op, valor: "", ordem })));
  return id;
}

export function editarCondicao(kanban: Kanban, visaoId: string, condicaoId: string, mudanca: { campo?: string; op?: string; valor?: string }): void {
  escreverVisao(kanban, visaoId, (m) => {
    const c = mapa(condicoesDe(m).get(condicaoId));
    if (!c) return;
    if (mudanca.campo !== undefined) {
      c.set("campo", mudanca.campo);
      c.set("op", operadoresDe(tipoDoCampo(mudanca.campo, lerPropriedades(kanban)) ?? "texto")[0]);
      c.set("valor", "");
    }
    if (mudanca.op !== undefined) {
      c.set("op", mudanca.op);
      if (SEM_VALOR.has(mudanca.op)) c.set("valor", "");
    }
    if (mudanca.valor !== undefined && !SEM_VALOR.has(txt(c.get("op")))) c.set("valor", mudanca.valor);
  });
}

export function removerCondicao(kanban: Kanban, visaoId: string, condicaoId: string | "todas"): void {
  escreverVisao(kanban, visaoId, (m) => (condicaoId === "todas" ? m.set("condicoes", new Y.Map()) : condicoesDe(m).delete(condicaoId)));
}

/** Shows or hides a table column (a new one goes last). */
export function alternarColuna(kanban: Kanban, visaoId: string, campo: string): void {
  escreverVisao(kanban, visaoId, (m) => {
    let c = mapa(m.get("colunas"));
    if (!c) {
      c = new Y.Map();
      m.set("colunas", c);
    }
    if (c.has(campo)) c.delete(campo);
    else c.set(campo, Math.max(0, ...[...c.values()].map(num)) + 1);
  });
}

/** Moves a table column one place, swapping its order with its neighbour's. */
export function moverColunaDaTabela(kanban: Kanban, visaoId: string, campo: string, direcao: -1 | 1): void {
  const colunas = lerVisoes(kanban).find((v) => v.id === visaoId)?.colunas ?? [];
  const i = colunas.findIndex((c) => c.campo === campo);
  const j = i + direcao;
  if (i < 0 || j < 0 || j >= colunas.length) return;
  escreverVisao(kanban, visaoId, (m) => {
    const c = mapa(m.get("colunas"))!;
    const [a, b] = [colunas[i], colunas[j]];
    c.set(a.campo, b.ordem === a.ordem ? a.ordem + direcao : b.ordem);
    c.set(b.campo, a.ordem);
  });
}

// ---- fields and values ----

export type TipoDeCampo = "titulo" | "status" | "pessoa" | "etiquetas" | "data" | "caixa" | "progresso" | Propriedade["tipo"];

const EMBUTIDOS: ReadonlyMap<string, TipoDeCampo> = new Map<string, TipoDeCampo>([
  ["titulo", "titulo"], ["status", "status"], ["responsaveis", "pessoa"], ["etiquetas", "etiquetas"], ["prazo", "data"], ["feito", "caixa"], ["progresso", "progresso"],
]);

export function tipoDoCampo(campo: string, props: Propriedade[]): TipoDeCampo | null {
  return EMBUTIDOS.get(campo) ?? props.find((p) => p.id === campo)?.tipo ?? null;
}

const OPERADORES: Record<string, string[]> = {
  status: ["e", "naoE"],
  selecao: ["e", "naoE", "vazio", "preenchido"],
  lista: ["contem", "naoContem", "vazio", "preenchido"],
  numero: ["e", "maior", "menor", "vazio", "preenchido"],
  data: ["antesDeHoje", "hoje", "semana", "vazio", "preenchido"],
  caixa: ["marcado", "desmarcado"],
};
export const SEM_VALOR = new Set(["vazio", "preenchido", "antesDeHoje", "hoje", "semana", "marcado", "desmarcado"]);

export function operadoresDe(tipo: TipoDeCampo): string[] {
  if (tipo === "status" || tipo === "selecao" || tipo === "caixa") return OPERADORES[tipo];
  if (tipo === "numero" || tipo === "progresso") return OPERADORES.numero;
  if (tipo === "data" || tipo === "periodo") return OPERADORES.data;
  return OPERADORES.lista;
}

/**
 * What conditions, sorting and grouping read: the kanban's fields and one card's raw values.
 * Values and keys come from the kanban's per-card cache, so making a reader is cheap.
 */
export class Leitor {
  readonly props: Propriedade[];
  private readonly porId: Map<string, Propriedade>;
  private readonly colunas: Map<string, number>;
  private readonly etiquetas: Map<string, number>;
  private readonly indice: IndiceDoKanban;

  constructor(readonly kanban: Kanban) {
    this.indice = indiceDe(kanban);
    this.props = this.indice.props();
    this.porId = new Map(this.props.map((p) => [p.id, p]));
    this.colunas = new Map(this.indice.idsDasColunas().map((id, i) => [id, i]));
    this.etiquetas = new Map(kanban.listaDeEtiquetas().map((e, i) => [e.id, i]));
  }

  tipo(campo: string): TipoDeCampo | null {
    return EMBUTIDOS.get(campo) ?? this.porId.get(campo)?.tipo ?? null;
  }

  private membros(cartaoId: string, p: string): string[] {
    const m = mapa(this.kanban.cartoes.get(cartaoId));
    if (!m) return [];
    const prefixo = `m:${p}:`;
    const out: string[] = [];
    m.forEach((v, k) => {
      if (v === true && k.startsWith(prefixo)) out.push(k.slice(prefixo.length));
    });
    return out.sort();
  }

  brutos(c: Cartao, campo: string): string[] {
    return this.indice.brutos(c.id, campo, () => this.lerBrutos(c, campo));
  }

  private lerBrutos(c: Cartao, campo: string): string[] {
    switch (campo) {
      case "titulo":
        return [c.texto];
      case "status":
        return [c.coluna];
      case "responsaveis":
        return c.responsaveis;
      case "etiquetas":
        return c.etiquetas.filter((e) => this.etiquetas.has(e));
      case "prazo":
        return c.prazo ? [c.prazo] : [];
      case "feito":
        return c.feito ? ["sim"] : [];
      case "progresso":
        return c.checklist.length ? [String(Math.round((100 * c.checklist.filter((i) => i.feito).length) / c.checklist.length))] : [];
    }
    const p = this.porId.get(campo);
    const m = mapa(this.kanban.cartoes.get(c.id));
    if (!p || !m) return [];
    const v = m.get(`v:${campo}`);
    switch (p.tipo) {
      case "numero":
        return typeof v === "number" && Number.isFinite(v) ? [String(v)] : [];
      case "caixa":
        return v === true ? ["sim"] : [];
      case "selecao":
        return typeof v === "string" && p.opcoes.some((o) => o.id === v) ? [v] : [];
      case "multi":
        return this.membros(c.id, campo).filter((o) => p.opcoes.some((x) => x.id === o));
      case "pessoa":
        return this.membros(c.id, campo);
      case "relacao":
        return this.membros(c.id, campo).filter((r) => mapa(this.kanban.cartoes.get(r)) !== null);
      default:
        return txt(v) ? [txt(v)] : [];
    }
  }

  exibidos(c: Cartao, campo: string): string[] {
    const brutos = this.brutos(c, campo);
    return this.porId.get(campo)?.tipo === "relacao" ? brutos.map((r) => this.indice.cartao(r)?.texto ?? "") : brutos;
  }

  /** The field's date range on a card (a one-day range for dates), or null. */
  intervalo(c: Cartao, campo: string): [string, string] | null {
    const inicio = this.brutos(c, campo)[0];
    if (!inicio) return null;
    const tipo = this.tipo(campo);
    if (tipo === "periodo") {
      const fim = txt(mapa(this.kanban.cartoes.get(c.id))?.get(`f:${campo}`));
      return [inicio, fim && fim > inicio ? fim : inicio];
    }
    return tipo === "data" ? [inicio, inicio] : null;
  }

  /** The key a card sorts by on this field (null when it has none). */
  chave(c: Cartao, campo: string): number | string | null {
    return this.indice.chave(c.id, campo, () => this.lerChave(c, campo));
  }

  /** Every text key of a field over the kanban's cards, ranked in locale order. */
  ordemDosTextos(campo: string): Map<string, number> {
    return this.indice.ordemDosTextos(campo, () => {
      const textos = new Set<string>();
      for (const id of this.kanban.cartoes.keys()) {
        const c = this.indice.cartao(id);
        const k = c ? this.chave(c, campo) : null;
        if (typeof k === "string") textos.add(k);
      }
      return ranquear(textos);
    });
  }

  private lerChave(c: Cartao, campo: string): number | string | null {
    const tipo = this.tipo(campo);
    const brutos = this.brutos(c, campo);
    if (tipo === "caixa") return brutos.length ? 1 : 0;
    if (brutos.length === 0) return null;
    const primeira = (posicoes: Array<number | undefined>) => {
      const achadas = posicoes.filter((i): i is number => i !== undefined && i >= 0);
      return achadas.length ? Math.min(...achadas) : null;
    };
    switch (tipo) {
      case "status":
        return this.colunas.get(brutos[0]) ?? null;
      case "data":
      case "periodo":
        return brutos[0];
      case "numero":
      case "progresso":
        return lerNumero(brutos[0]);
      case "selecao":
      case "multi": {
        const opcoes = this.porId.get(campo)!.opcoes;
        return primeira(brutos.map((b) => opcoes.findIndex((o) => o.id === b)));
      }
      case "etiquetas":
        return primeira(brutos.map((b) => this.etiquetas.get(b)));
      default:
        return normalizar(this.exibidos(c, campo)[0] ?? "").trim();
    }
  }
}

function somarDias(data: string, dias: number): string {
  const [a, m, d] = data.split("-").map(Number);
  return hojeLocal(new Date(a, m - 1, d + dias));
}

const norm = (s: string) => normalizar(s).trim();

/**
 * One condition made once for a pass over many cards: answers whether a card passes (a blank
 * value with an operator that needs one, or a field that no longer exists, lets every card pass).
 */
export function condicao(leitor: Leitor, cond: Pick<Condicao, "campo" | "op" | "valor">, hoje: string): (c: Cartao) => boolean {
  const tipo = leitor.tipo(cond.campo);
  const todos = () => true;
  if (tipo === null) return todos;
  if (!SEM_VALOR.has(cond.op) && cond.valor.trim() === "") return todos;
  const campo = cond.campo;
  const valor = norm(cond.valor);
  const numero = lerNumero(cond.valor);
  switch (cond.op) {
    case "e":
    case "naoE": {
      const igual =
        tipo === "numero" || tipo === "progresso"
          ? (c: Cartao) => {
              const b = leitor.brutos(c, campo);
              return b.length > 0 && numero !== null && lerNumero(b[0]) === numero;
            }
          : (c: Cartao) => leitor.brutos(c, campo).some((b) => norm(b) === valor);
      return cond.op === "e" ? igual : (c) => !igual(c);
    }
    case "contem":
    case "naoContem": {
      const exato = tipo === "pessoa" || tipo === "etiquetas" || tipo === "multi";
      const tem = exato ? (c: Cartao) => leitor.brutos(c, campo).some((b) => norm(b) === valor) : (c: Cartao) => leitor.exibidos(c, campo).some((d) => norm(d).includes(valor));
      return cond.op === "contem" ? tem : (c) => !tem(c);
    }
    case "vazio":
    case "desmarcado":
      return (c) => leitor.brutos(c, campo).length === 0;
    case "preenchido":
    case "marcado":
      return (c) => leitor.brutos(c, campo).length > 0;
    case "maior":
    case "menor": {
      if (numero === null) return () => false;
      return (c) => {
        const b = leitor.brutos(c, campo);
        const a = b.length ? lerNumero(b[0]) : null;
        return a !== null && (cond.op === "maior" ? a > numero : a < numero);
      };
    }
    case "antesDeHoje":
      return (c) => {
        const r = leitor.intervalo(c, campo);
        return r !== null && r[1] < hoje;
      };
    case "hoje":
      return (c) => {
        const r = leitor.intervalo(c, campo);
        return r !== null && r[0] <= hoje && hoje <= r[1];
      };
    case "semana": {
      const emSete = somarDias(hoje, 7);
      return (c) => {
        const r = leitor.intervalo(c, campo);
        return r !== null && r[0] <= emSete && r[1] >= hoje;
      };
    }
    default:
      return todos;
  }
}

/** Whether a card passes one condition. */
export const passaNaCondicao = (leitor: Leitor, c: Cartao, cond: Pick<Condicao, "campo" | "op" | "valor">, hoje: string) => condicao(leitor, cond, hoje)(c);

/** A view's conditions made once for a pass over many cards: whether a card passes them all. */
export function filtroDaVisao(leitor: Leitor, visao: Pick<Visao, "condicoes">, hoje: string): (c: Cartao) => boolean {
  const todas = visao.condicoes.map((cond) => condicao(leitor, cond, hoje));
  return (c) => todas.every((f) => f(c));
}

export const passaNaVisao = (leitor: Leitor, c: Cartao, visao: Pick<Visao, "condicoes">, hoje: string) => filtroDaVisao(leitor, visao, hoje)(c);

const colacao = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });

/** Texts ranked in locale order (texts the locale holds equal share a rank). */
function ranquear(textos: Iterable<string>): Map<string, number> {
  const ordem = new Map<string, number>();
  let anterior: string | null = null;
  for (const t of [...new Set(textos)].sort(colacao.compare)) {
    ordem.set(t, anterior !== null && colacao.compare(anterior, t) === 0 ? ordem.get(anterior)! : ordem.size);
    anterior = t;
  }
  return ordem;
}

/**
 * Cards sorted by a field; cards without a key go last in both directions. Text keys compare by
 * their rank among the kanban's texts of that field, so typing in the filter sorts numbers.
 */
export function ordenar(leitor: Leitor, cartoes: Cartao[], campo: string | null, desc: boolean): Cartao[] {
  if (!campo || leitor.tipo(campo) === null) return cartoes;
  const pares = cartoes.map((c) => ({ c, k: leitor.chave(c, campo) }));
  if (pares.some((p) => typeof p.k === "string")) {
    let ordem = leitor.ordemDosTextos(campo);
    if (pares.some((p) => typeof p.k === "string" && !ordem.has(p.k)))
      ordem = ranquear(pares.flatMap((p) => (typeof p.k === "string" ? [p.k] : [])));
    for (const p of pares) if (typeof p.k === "string") p.k = ordem.get(p.k)!;
  }
  const sinal = desc ? -1 : 1;
  pares.sort(({ k: x }, { k: y }) => (x === null || y === null ? (x === null ? (y === null ? 0 : 1) : -1) : sinal * ((x as number) - (y as number))));
  return pares.map((p) => p.c);
}

export interface Grupo {
  /** The value the group stands for ("" for the empty group, "sim"/"" for checkboxes). */
  valor: string;
  nome: string;
  cor: Cor;
  vazio: boolean;
  cartoes: Cartao[];
}

/** Cards in groups by a field: a card with several values is in each of their groups. */
export function agrupar(leitor: Leitor, cartoes: Cartao[], campo: string | null, pessoasDoBoard: string[] = []): Grupo[] {
  const tipo = campo ? leitor.tipo(campo) : null;
  if (!campo || tipo === null) return [{ valor: "", nome: "", cor: "cinza", vazio: false, cartoes }];
  if (tipo === "caixa") {
    return [
      { valor: "sim", nome: "sim", cor: "verde", vazio: false, cartoes: cartoes.filter((c) => leitor.brutos(c, campo).length > 0) },
      { valor: "", nome: "nao", cor: "cinza", vazio: false, cartoes: cartoes.filter((c) => leitor.brutos(c, campo).length === 0) },
    ];
  }
  let grupos: Array<Omit<Grupo, "cartoes" | "vazio">>;
  if (tipo === "status") grupos = leitor.kanban.raias().map((r) => ({ valor: r.id, nome: r.titulo, cor: r.cor }));
  else if (tipo === "selecao" || tipo === "multi")
    grupos = leitor.props.find((p) => p.id === campo)!.opcoes.map((o) => ({ valor: o.id, nome: o.nome, cor: o.cor }));
  else if (tipo === "etiquetas") grupos = leitor.kanban.listaDeEtiquetas().map((e) => ({ valor: e.id, nome: e.nome, cor: e.cor }));
  else if (tipo === "pessoa") {
    const emails = new Set(pessoasDoBoard.map((e) => e.toLowerCase()));
    for (const c of cartoes) for (const e of leitor.brutos(c, campo)) emails.add(e);
    const cores = CORES.filter((c) => c !== "cinza");
    grupos = [...emails].sort().map((e, i) => ({ valor: e, nome: e, cor: cores[i % cores.length] }));
  } else {
    const valores = new Set<string>();
    for (const c of cartoes) for (const v of leitor.brutos(c, campo)) valores.add(v);
    grupos = [...valores].sort(colacao.compare).map((v) => ({ valor: v, nome: v, cor: "cinza" as Cor }));
  }
  const porValor = new Map<string, Cartao[]>(grupos.map((g) => [g.valor, []]));
  const sem: Cartao[] = [];
  for (const c of cartoes) {
    const vs = leitor.brutos(c, campo).filter((v) => porValor.has(v));
    if (vs.length === 0) sem.push(c);
    for (const v of vs) porValor.get(v)!.push(c);
  }
  const out: Grupo[] = grupos.map((g) => ({ ...g, cor: lerCor(g.cor), vazio: false, cartoes: porValor.get(g.valor)! }));
  if (tipo !== "status" && sem.length > 0) out.push({ valor: "", nome: "", cor: "cinza", vazio: true, cartoes: sem });
  return out;
}

/**
 * Creates a card inside a group: a status group's column (else the first column) and the
 * group's value on the card; the empty group adds nothing. Answers the card and the people it
 * assigned (to be told).
 */
export function criarNoGrupo(kanban: Kanban, campo: string | null, grupo: Pick<Grupo, "valor" | "vazio">, texto: string): { id: string; atribuidos: string[] } | null {
  const colunas = kanban.raias();
  if (colunas.length === 0 || !texto.trim()) return null;
  const leitor = new Leitor(kanban);
  const tipo = campo ? leitor.tipo(campo) : null;
  const coluna = tipo === "status" && colunas.some((c) => c.id === grupo.valor) ? grupo.valor : colunas[0].id;
  const atribuidos: string[] = [];
  let id = "";
  kanban.mudar(() => {
    id = kanban.adicionarCartao(coluna, texto.trim());
    if (!campo || grupo.vazio || !grupo.valor || tipo === "status") return;
    const m = mapa(kanban.cartoes.get(id))!;
    if (campo === "responsaveis") {
      kanban.alternarResponsavel(id, grupo.valor);
      atribuidos.push(grupo.valor.toLowerCase());
    } else if (campo === "etiquetas") kanban.alternarEtiqueta(id, grupo.valor);
    else if (campo === "feito") m.set("feito", true);
    else if (tipo === "selecao") m.set(`v:${campo}`, grupo.valor);
    else if (tipo === "caixa") m.set(`v:${campo}`, true);
    else if (tipo === "multi") m.set(`m:${campo}:${grupo.valor}`, true);
    else if (tipo === "pessoa") m.set(`m:${campo}:${grupo.valor.toLowerCase()}`, true);
  });
  return { id, atribuidos };
}
