// The model of a folder tree shared by the notes, chat and boards columns: folders and items
// grouped by parent and sorted, the path of a folder, the ancestor test and item counts (each
// walking at most 1,000 parents, so a stored loop cannot hang the page), the title search and
// the merged result list.

export interface Pasta {
  id: string;
  parentId?: string | null;
  name: string;
}

export interface ItemDaArvore {
  id: string;
  folderId?: string | null;
  title: string;
  createdAtMs: number;
  updatedAtMs: number;
}

export interface Arvore<I extends ItemDaArvore = ItemDaArvore> {
  /** Child folders of a folder (null: the top), sorted by name. */
  pastasDe: Map<string | null, Pasta[]>;
  /** Items of a folder (null: the top), sorted by the module's comparator. */
  itensDe: Map<string | null, I[]>;
  pastaPorId: Map<string, Pasta>;
  itemPorId: Map<string, I>;
  /** The parent each folder is drawn under (null: the top). */
  paiDe: Map<string, string | null>;
  vazia: boolean;
}

/** The most parents any walk up the tree takes. */
export const PASSOS_MAXIMOS = 1000;

/** Names compared as people read them: case and accents ignored, digit runs as numbers. */
export const colador = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });

export function montarArvore<I extends ItemDaArvore>(
  pastas: readonly Pasta[],
  itens: readonly I[],
  comparar: (a: I, b: I) => number,
): Arvore<I> {
  const pastaPorId = new Map(pastas.map((p) => [p.id, p]));
  const itemPorId = new Map(itens.map((i) => [i.id, i]));
  const pastasDe = new Map<string | null, Pasta[]>();
  const itensDe = new Map<string | null, I[]>();
  const paiDe = paisSemLacos(pastas, pastaPorId);
  for (const p of pastas) {
    const pai = paiDe.get(p.id) ?? null;
    const lista = pastasDe.get(pai) ?? [];
    lista.push(p);
    pastasDe.set(pai, lista);
  }
  for (const i of itens) {
    const pasta = i.folderId && pastaPorId.has(i.folderId) ? i.folderId : null;
    const lista = itensDe.get(pasta) ?? [];
    lista.push(i);
    itensDe.set(pasta, lista);
  }
  for (const lista of pastasDe.values()) lista.sort((a, b) => colador.compare(a.name, b.name));
  for (const lista of itensDe.values()) lista.sort(comparar);
  return { pastasDe, itensDe, pastaPorId, itemPorId, paiDe, vazia: pastas.length === 0 && itens.length === 0 };
}

/**
 * Each folder's parent as the tree draws it. Stored rows may be anything a restore brought: a
 * folder that is its own parent, or whose parent is missing, sits at the top; a loop of folders
 * is cut at its folder with the smallest id, which sits at the top, so every folder shows once.
 */
function paisSemLacos(pastas: readonly Pasta[], pastaPorId: Map<string, Pasta>): Map<string, string | null> {
  const pai = new Map<string, string | null>();
  for (const p of pastas) pai.set(p.id, p.parentId && p.parentId !== p.id && pastaPorId.has(p.parentId) ? p.parentId : null);
  const chegaAoTopo = new Set<string>();
  for (const p of pastas) {
    const caminho: string[] = [];
    const noCaminho = new Set<string>();
    let id: string | null = p.id;
    while (id !== null && !chegaAoTopo.has(id)) {
      if (noCaminho.has(id)) {
        const laco = caminho.slice(caminho.indexOf(id));
        const corte = laco.reduce((a, b) => (b < a ? b : a));
        pai.set(corte, null);
        break;
      }
      noCaminho.add(id);
      caminho.push(id);
      id = pai.get(id) ?? null;
    }
    for (const c of caminho) chegaAoTopo.add(c);
  }
  return pai;
}

/** The parent a folder sits under in the model (null: the top). */
export function paiNaArvore(arvore: Arvore<ItemDaArvore>, pasta: Pasta): string | null {
  return arvore.paiDe.get(pasta.id) ?? null;
}

/** The folder an item sits in, in the model (null: the top). */
export function pastaDoItem(arvore: Arvore<ItemDaArvore>, item: ItemDaArvore): string | null {
  return item.folderId && arvore.pastaPorId.has(item.folderId) ? item.folderId : null;
}

/** The folders from the top down to `folderId` (empty for null or an unknown id). */
export function caminhoDaPasta(arvore: Arvore<ItemDaArvore>, folderId: string | null | undefined): Pasta[] {
  const caminho: Pasta[] = [];
  let id = folderId ?? null;
  for (let passos = 0; id !== null && passos < PASSOS_MAXIMOS; passos++) {
    const pasta = arvore.pastaPorId.get(id);
    if (!pasta) break;
    caminho.unshift(pasta);
    id = paiNaArvore(arvore, pasta);
  }
  return caminho;
}

/** Whether folder `x` is folder `y` or lies inside it. */
export function estaDentro(arvore: Arvore<ItemDaArvore>, x: string | null, y: string): boolean {
  let id = x;
  for (let passos = 0; id !== null && passos < PASSOS_MAXIMOS; passos++) {
    if (id === y) return true;
    const pasta = arvore.pastaPorId.get(id);
    if (!pasta) return false;
    id = paiNaArvore(arvore, pasta);
  }
  return false;
}

/** The items in a folder and in every folder below it. */
export function contarItens(arvore: Arvore<ItemDaArvore>, folderId: string): number {
  let total = 0;
  const vistos = new Set<string>();
  const fila = [folderId];
  while (fila.length > 0 && vistos.size < arvore.pastaPorId.size + 1) {
    const id = fila.pop()!;
    if (vistos.has(id)) continue;
    vistos.add(id);
    total += arvore.itensDe.get(id)?.length ?? 0;
    for (const filha of arvore.pastasDe.get(id) ?? []) fila.push(filha.id);
  }
  return total;
}

/** Every item count by folder, in one pass (for drawing a tree of thousands of rows). */
export function contagens(arvore: Arvore<ItemDaArvore>): Map<string, number> {
  const total = new Map<string, number>();
  const contar = (id: string, pilha: Set<string>): number => {
    const pronto = total.get(id);
    if (pronto !== undefined) return pronto;
    if (pilha.has(id) || pilha.size >= PASSOS_MAXIMOS) return 0;
    pilha.add(id);
    let n = arvore.itensDe.get(id)?.length ?? 0;
    for (const filha of arvore.pastasDe.get(id) ?? []) n += contar(filha.id, pilha);
    pilha.delete(id);
    total.set(id, n);
    return n;
  };
  for (const id of arvore.pastaPorId.keys()) contar(id, new Set());
  return total;
}

// ---- search ----

/** Canonical decomposition, marks removed, lower case. */
export function dobrar(texto: string): string {
  return texto.normalize("NFD").replace(/\p{M}+/gu, "").toLowerCase();
}

/** The folded query's terms: runs of letters and digits. */
export function termos(consulta: string): string[] {
  return dobrar(consulta)
    .split(/[^\p{L}\p{N}]+/u)
    .filter((t) => t.length > 0);
}

export interface Candidato<Icone = unknown> {
  id: string;
  title: string;
  caminho: string;
  icone: Icone;
  updatedAtMs: number;
}

export interface Resultado<Icone = unknown> extends Candidato<Icone> {
  trecho: string | null;
}

export interface Acerto {
  id: string;
  trecho: string;
}

/** Every tree item as a candidate, then the extras (an extra replaces the tree item of its id). */
export function candidatosDaArvore<I extends ItemDaArvore, Icone>(
  arvore: Arvore<I>,
  semTitulo: string,
  icone: (item: I) => Icone,
  extras: readonly Candidato<Icone>[] = [],
): Map<string, Candidato<Icone>> {
  const porId = new Map<string, Candidato<Icone>>();
  for (const item of arvore.itemPorId.values()) {
    const caminho = caminhoDaPasta(arvore, pastaDoItem(arvore, item))
      .map((p) => p.name)
      .join(" › ");
    porId.set(item.id, { id: item.id, title: item.title || semTitulo, caminho, icone: icone(item), updatedAtMs: item.updatedAtMs });
  }
  for (const extra of extras) porId.set(extra.id, extra);
  return porId;
}

/**
 * The result list: the candidates whose folded title holds every term, newest first, each with
 * the snippet of its full-text hit; then the full-text hits that are no title match, in the
 * command's order. Hits without a candidate are left out.
 */
export function resultadosDaBusca<Icone>(
  consulta: string,
  candidatos: Map<string, Candidato<Icone>>,
  acertos: readonly Acerto[],
  /** The candidates' folded titles by id, when the caller keeps them between keys. */
  dobrados?: ReadonlyMap<string, string>,
): Resultado<Icone>[] {
  const busca = termos(consulta);
  const trechoDe = new Map<string, string>();
  for (const a of acertos) if (!trechoDe.has(a.id)) trechoDe.set(a.id, a.trecho);
  const porTitulo: Resultado<Icone>[] = [];
  for (const c of candidatos.values()) {
    const titulo = dobrados?.get(c.id) ?? dobrar(c.title);
    if (busca.every((t) => titulo.includes(t))) porTitulo.push({ ...c, trecho: trechoDe.get(c.id) ?? null });
  }
  porTitulo.sort((a, b) => b.updatedAtMs - a.updatedAtMs);
  const jaListados = new Set(porTitulo.map((r) => r.id));
  const porTexto: Resultado<Icone>[] = [];
  for (const a of acertos) {
    const c = candidatos.get(a.id);
    if (!c || jaListados.has(a.id)) continue;
    jaListados.add(a.id);
    porTexto.push({ ...c, trecho: a.trecho });
  }
  return [...porTitulo, ...porTexto];
}

/** A snippet cut into plain and marked runs (between U+0002 and U+0003), white space collapsed. */
export function partesDoTrecho(trecho: string): { texto: string; marcado: boolean }[] {
  const partes: { texto: string; marcado: boolean }[] = [];
  const limpo = trecho.replace(/\s+/gu, " ");
  let marcado = false;
  let atual = "";
  for (const ch of limpo) {
    if (ch === "\u0002" || ch === "\u0003") {
      if (atual) partes.push({ texto: atual, marcado });
      atual = "";
      marcado = ch === "\u0002";
    } else {
      atual += ch;
    }
  }
  if (atual) partes.push({ texto: atual, marcado });
  return partes;
}

// ---- expanded folders ----

/** The stored set of expanded folders: a JSON array of strings; anything else reads as empty. */
export function lerAbertas(guardado: string | null): Set<string> {
  if (guardado === null) return new Set();
  try {
    const valor: unknown = JSON.parse(guardado);
    if (!Array.isArray(valor)) return new Set();
    return new Set(valor.filter((v): v is string => typeof v === "string"));
  } catch {
    return new Set();
  }
}

/** One drawn row of the tree: a folder, an item, or the name input of a folder being created. */
export type LinhaDaArvore<I extends ItemDaArvore = ItemDaArvore> =
  | { tipo: "pasta"; chave: string; pasta: Pasta; nivel: number; posicao: number; irmaos: number }
  | { tipo: "item"; chave: string; item: I; nivel: number; posicao: number; irmaos: number }
  | { tipo: "novaPasta"; chave: string; pai: string | null; nivel: number };

/**
 * The rows of the open levels, top to bottom: each folder's sub-folders, then its items, under
 * it when it is open. `novaPastaEm` (a folder id, or null for the top) puts the new folder's
 * input first in that level. Levels are 0 at the top; `posicao` counts from 1 among siblings.
 */
export function linhasAbertas<I extends ItemDaArvore>(
  arvore: Arvore<I>,
  abertas: ReadonlySet<string>,
  novaPastaEm?: string | null,
): LinhaDaArvore<I>[] {
  const linhas: LinhaDaArvore<I>[] = [];
  // Walked with an explicit stack: a deep chain of open folders costs no call depth.
  const pendentes: (LinhaDaArvore<I> | { pai: string | null; nivel: number })[] = [];
  const nivelDe = (pai: string | null, nivel: number) => {
    const pastas = arvore.pastasDe.get(pai) ?? [];
    const itens = arvore.itensDe.get(pai) ?? [];
    const irmaos = pastas.length + itens.length;
    const desta: (LinhaDaArvore<I> | { pai: string | null; nivel: number })[] = [];
    if (novaPastaEm !== undefined && novaPastaEm === pai) desta.push({ tipo: "novaPasta", chave: "nova-pasta", pai, nivel });
    pastas.forEach((pasta, i) => {
      desta.push({ tipo: "pasta", chave: `p:${pasta.id}`, pasta, nivel, posicao: i + 1, irmaos });
      if (abertas.has(pasta.id)) desta.push({ pai: pasta.id, nivel: nivel + 1 });
    });
    itens.forEach((item, i) => desta.push({ tipo: "item", chave: `i:${item.id}`, item, nivel, posicao: pastas.length + i + 1, irmaos }));
    for (let i = desta.length - 1; i >= 0; i--) pendentes.push(desta[i]);
  };
  nivelDe(null, 0);
  while (pendentes.length > 0) {
    const proximo = pendentes.pop()!;
    if ("tipo" in proximo) linhas.push(proximo);
    else nivelDe(proximo.pai, proximo.nivel);
  }
  return linhas;
}
