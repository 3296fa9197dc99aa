// The tree of a folder column: folders that open and close (the open set kept in local storage),
// items, inline names for new and renamed entries, deletion after a confirmation, and moves by
// drag and drop, and keyboard moves through the rows. The open levels are flattened into one list
// of rows of one height, and only the rows in view of the column's scroller (and a few around
// them) are drawn, so thousands of open rows paint as fast as thirty.
import { ChevronRight, Folder, FolderInput, FolderOpen, FolderPlus, MoreHorizontal, Pencil, Plus, Trash2, type LucideIcon } from "lucide-react";
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type DragEvent,
  type KeyboardEvent,
  type ReactNode,
  type RefObject,
} from "react";
import { useTranslation } from "react-i18next";
import { readStored, writeStored } from "../lib/storage";
import { ConfirmDialog } from "../ui/ConfirmDialog";
import { visibleRange } from "../ui/VirtualList";
import { MenuContent, MenuItem, MenuRoot, MenuSeparator, MenuTrigger } from "../ui/Menu";
import { CampoDeNome } from "./CampoDeNome";
import { MoverPara } from "./MoverPara";
import { podeSoltar, levaOTipo, type Arrastado } from "./drag";
import {
  caminhoDaPasta,
  contagens,
  estaDentro,
  lerAbertas,
  linhasAbertas,
  pastaDoItem,
  type Arvore,
  type ItemDaArvore,
  type LinhaDaArvore,
} from "./model";

/** How much deeper each level is drawn. */
export const RECUO_PX = 14;
/** How long a drag rests on a closed folder before it opens. */
export const ABRIR_AO_PAIRAR_MS = 700;
/** The height of every row (the name inputs too), in pixels. */
export const ALTURA_DA_LINHA = 28;
/** Rows drawn beyond each edge of the view. */
const SOBRA = 8;

/** The nearest ancestor that scrolls (null: the page itself). */
function rolagemDe(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const { overflowY } = getComputedStyle(p);
    if (overflowY === "auto" || overflowY === "scroll" || overflowY === "overlay") return p;
  }
  return null;
}

/**
 * The rows [first, end) of a box of `total` rows that show in its scroller's view, kept current
 * on scrolling and resizing. The box scrolls with whatever else the column holds; a view that
 * measures 0 (no layout yet) draws a fixed number of rows from the top.
 */
function useJanela(caixa: RefObject<HTMLDivElement | null>, total: number): [number, number] {
  const [vista, setVista] = useState({ acima: 0, altura: 0 });
  const medir = useRef(() => undefined as void);
  medir.current = () => {
    const el = caixa.current;
    if (!el) return;
    const rolagem = rolagemDe(el);
    const topo = el.getBoundingClientRect().top;
    const inicio = rolagem ? rolagem.getBoundingClientRect().top + rolagem.clientTop : 0;
    const altura = (rolagem ? rolagem.clientHeight : window.innerHeight) || 0;
    // Only whole rows matter: a scroll within a row draws nothing new.
    const acima = Math.floor(Math.max(0, inicio - topo) / ALTURA_DA_LINHA) * ALTURA_DA_LINHA;
    setVista((v) => (v.acima === acima && v.altura === altura ? v : { acima, altura }));
  };
  const temCaixa = total > 0;
  useLayoutEffect(() => {
    const el = caixa.current;
    if (!el) return;
    const rolagem = rolagemDe(el);
    const alvo: HTMLElement | Window = rolagem ?? window;
    const aoMudar = () => medir.current();
    aoMudar();
    alvo.addEventListener("scroll", aoMudar, { passive: true });
    const observador = new ResizeObserver(aoMudar);
    if (rolagem) observador.observe(rolagem);
    observador.observe(el);
    return () => {
      alvo.removeEventListener("scroll", aoMudar);
      observador.disconnect();
    };
  }, [caixa, temCaixa]);
  // Content above the box may grow or shrink without a scroll or a resize: measure after every
  // drawing too (the state changes only when the window of rows does).
  useLayoutEffect(() => medir.current());
  return visibleRange(vista.acima, vista.altura, ALTURA_DA_LINHA, total, SOBRA);
}

export interface TipoDeItem {
  id: string;
  icone: LucideIcon;
  rotulo: string;
}

export interface AcoesDaArvore {
  criarPasta: (parentId: string | null, name: string) => Promise<unknown>;
  renomearPasta: (id: string, name: string) => Promise<unknown>;
  moverPasta: (id: string, parentId: string | null) => Promise<unknown>;
  apagarPasta: (id: string) => Promise<unknown>;
  renomearItem: (id: string, title: string) => Promise<unknown>;
  moverItem: (id: string, folderId: string | null) => Promise<unknown>;
  apagarItem?: (id: string) => Promise<unknown>;
}

type Pendente =
  | { tipo: "novaPasta"; pai: string | null }
  | { tipo: "renomearPasta"; id: string }
  | { tipo: "renomearItem"; id: string };

type Apagando = { kind: "folder" | "item"; id: string };

/** The key of a drop target: a folder id, or "" for the top. */
const chaveDoAlvo = (alvo: string | null) => alvo ?? "";

export function ArvoreDePastas<I extends ItemDaArvore>({
  ns,
  arvore,
  itemAberto,
  onAbrir,
  onNovoItem,
  onAbertoApagado,
  acoes,
  iconeDoItem,
  iconeDe,
  tiposDoItem,
  pastaSoltaAoApagar = false,
  marcaDoItem,
  chaveDasAbertas,
  mime,
  rotulo,
  depois,
  pedidoDeNovaPasta = 0,
  moverPeloMenu = false,
}: {
  ns: string;
  arvore: Arvore<I> | null;
  itemAberto: string | null;
  onAbrir: (id: string) => void;
  onNovoItem: (folderId: string | null, tipo?: string) => void;
  onAbertoApagado: () => void;
  acoes: AcoesDaArvore;
  iconeDoItem: LucideIcon;
  iconeDe?: (item: I) => LucideIcon;
  tiposDoItem?: readonly TipoDeItem[];
  pastaSoltaAoApagar?: boolean;
  marcaDoItem?: (item: I) => ReactNode;
  chaveDasAbertas: string;
  mime: string;
  rotulo: ReactNode;
  depois?: ReactNode;
  pedidoDeNovaPasta?: number;
  /** A "Move to" entry in the menus, for moving without dragging (texts `moveTo`, `moveToTitle`, `moveFilter`, `topLevel`). */
  moverPeloMenu?: boolean;
}) {
  const { t } = useTranslation();
  const tx = useCallback((key: string, opts?: Record<string, unknown>) => t(`${ns}.${key}`, opts ?? {}), [t, ns]);
  const aviso = useCallback((o_que: string, erro: unknown) => console.warn(`[${ns}] ${o_que}`, erro), [ns]);

  // ---- open folders ----
  const [abertas, setAbertas] = useState<Set<string>>(() => lerAbertas(readStored(chaveDasAbertas)));
  const mudarAbertas = useCallback(
    (mudar: (s: Set<string>) => Set<string>) =>
      setAbertas((antes) => {
        const depois = mudar(antes);
        if (depois !== antes) writeStored(chaveDasAbertas, JSON.stringify([...depois]));
        return depois;
      }),
    [chaveDasAbertas],
  );
  const abrir = useCallback(
    (ids: readonly string[]) =>
      mudarAbertas((s) => {
        if (ids.every((id) => s.has(id))) return s;
        const n = new Set(s);
        for (const id of ids) n.add(id);
        return n;
      }),
    [mudarAbertas],
  );
  const alternar = useCallback(
    (id: string) =>
      mudarAbertas((s) => {
        const n = new Set(s);
        if (n.has(id)) n.delete(id);
        else n.add(id);
        return n;
      }),
    [mudarAbertas],
  );
  // The open item's folders are always open.
  useEffect(() => {
    if (!arvore || !itemAberto) return;
    const item = arvore.itemPorId.get(itemAberto);
    if (!item) return;
    abrir(caminhoDaPasta(arvore, pastaDoItem(arvore, item)).map((p) => p.id));
  }, [arvore, itemAberto, abrir]);

  // ---- names, deletion ----
  const [pendente, setPendente] = useState<Pendente | null>(null);
  const [apagando, setApagando] = useState<Apagando | null>(null);
  const ultimoPedido = useRef(pedidoDeNovaPasta);
  useEffect(() => {
    if (pedidoDeNovaPasta !== ultimoPedido.current && pedidoDeNovaPasta !== 0) setPendente({ tipo: "novaPasta", pai: null });
    ultimoPedido.current = pedidoDeNovaPasta;
  }, [pedidoDeNovaPasta]);

  const novaPastaEm = (pai: string | null) => {
    if (pai) abrir([pai]);
    setPendente({ tipo: "novaPasta", pai });
  };
  const novoItemEm = (pasta: string, tipo?: string) => {
    abrir([pasta]);
    onNovoItem(pasta, tipo);
  };
  const gravarNome = (nome: string) => {
    const p = pendente;
    setPendente(null);
    if (!p) return;
    const falhou = (e: unknown) => aviso("não deu para gravar o nome:", e);
    if (p.tipo === "novaPasta") {
      if (!nome) return;
      acoes.criarPasta(p.pai, nome).then(() => p.pai && abrir([p.pai]), falhou);
    } else if (p.tipo === "renomearPasta") {
      if (!nome) return;
      acoes.renomearPasta(p.id, nome).catch(falhou);
    } else {
      acoes.renomearItem(p.id, nome).catch(falhou);
    }
  };
  const confirmarApagar = () => {
    const a = apagando;
    setApagando(null);
    if (!a || !arvore) return;
    const falhou = (e: unknown) => aviso("não deu para apagar:", e);
    if (a.kind === "item") {
      acoes.apagarItem?.(a.id).then(() => {
        if (a.id === itemAberto) onAbertoApagado();
      }, falhou);
      return;
    }
    // Whether the open item goes with the folder is decided on the tree the user saw.
    const aberto = itemAberto ? arvore.itemPorId.get(itemAberto) : undefined;
    const levaOAberto = aberto !== undefined && estaDentro(arvore, pastaDoItem(arvore, aberto), a.id);
    acoes.apagarPasta(a.id).then(() => {
      if (levaOAberto && !pastaSoltaAoApagar) onAbertoApagado();
    }, falhou);
  };

  // ---- drag and drop ----
  const arrastado = useRef<Arrastado | null>(null);
  const [arrastando, setArrastando] = useState<Arrastado | null>(null);
  const [alvo, setAlvo] = useState<string | null>(null);
  const pairar = useRef<{ pasta: string; timer: ReturnType<typeof setTimeout> } | null>(null);
  const pararDePairar = () => {
    if (pairar.current) clearTimeout(pairar.current.timer);
    pairar.current = null;
  };
  useEffect(() => pararDePairar, []);
  const comecar = (e: DragEvent, entrada: Arrastado) => {
    e.stopPropagation();
    e.dataTransfer.setData(mime, JSON.stringify(entrada));
    e.dataTransfer.effectAllowed = "move";
    arrastado.current = entrada;
    setArrastando(entrada);
  };
  const terminar = () => {
    arrastado.current = null;
    setArrastando(null);
    setAlvo(null);
    pararDePairar();
  };
  const sobre = (e: DragEvent, destino: string | null) => {
    if (!levaOTipo(e.dataTransfer.types, mime)) return;
    e.stopPropagation();
    if (!podeSoltar(arvore, arrastado.current, destino)) {
      setAlvo(null);
      pararDePairar();
      return;
    }
    e.preventDefault();
    e.dataTransfer.dropEffect = "move";
    setAlvo(chaveDoAlvo(destino));
    if (destino !== null && !abertas.has(destino)) {
      if (pairar.current?.pasta !== destino) {
        pararDePairar();
        pairar.current = { pasta: destino, timer: setTimeout(() => abrir([destino]), ABRIR_AO_PAIRAR_MS) };
      }
    } else {
      pararDePairar();
    }
  };
  const saiu = (e: DragEvent, destino: string | null) => {
    const para = e.relatedTarget;
    if (para instanceof Node && e.currentTarget.contains(para)) return;
    setAlvo((a) => (a === chaveDoAlvo(destino) ? null : a));
    if (pairar.current?.pasta === destino) pararDePairar();
  };
  const soltar = (e: DragEvent, destino: string | null) => {
    if (!levaOTipo(e.dataTransfer.types, mime)) return;
    e.stopPropagation();
    e.preventDefault();
    const entrada = arrastado.current;
    const permitido = podeSoltar(arvore, entrada, destino);
    terminar();
    if (!entrada || !permitido) return;
    moverEntrada(entrada, destino);
  };
  const moverEntrada = (entrada: Arrastado, destino: string | null) => {
    const mover = entrada.kind === "item" ? acoes.moverItem(entrada.id, destino) : acoes.moverPasta(entrada.id, destino);
    mover.then(
      () => destino && abrir([destino]),
      (erro: unknown) => aviso("não deu para mover:", erro),
    );
  };
  const [movendo, setMovendo] = useState<Arrastado | null>(null);
  const itemMoverPara = (entrada: Arrastado) =>
    moverPeloMenu ? (
      <MenuItem icon={<FolderInput className="h-4 w-4" aria-hidden />} onSelect={() => setMovendo(entrada)}>
        {tx("moveTo")}
      </MenuItem>
    ) : null;
  const alvoDe = (destino: string | null) => ({
    onDragOver: (e: DragEvent) => sobre(e, destino),
    onDragEnter: (e: DragEvent) => sobre(e, destino),
    onDragLeave: (e: DragEvent) => saiu(e, destino),
    onDrop: (e: DragEvent) => soltar(e, destino),
  });

  const totais = useMemo(() => (arvore ? contagens(arvore) : new Map<string, number>()), [arvore]);

  // ---- rows, keyboard ----
  const paiDaNovaPasta = pendente?.tipo === "novaPasta" ? pendente.pai : undefined;
  const linhas = useMemo(() => (arvore ? linhasAbertas(arvore, abertas, paiDaNovaPasta) : []), [arvore, abertas, paiDaNovaPasta]);
  const caixa = useRef<HTMLDivElement>(null);
  const [primeira, fim] = useJanela(caixa, linhas.length);
  // The active row (the one Tab reaches, and where arrow keys start), kept by key so that rows
  // opening or closing above it do not move it; without one, the open item's row, else the first.
  const [ativa, setAtiva] = useState<string | null>(null);
  const focar = useRef(false);
  const indiceAtivo = useMemo(() => {
    const achar = (chave: string | null) => (chave === null ? -1 : linhas.findIndex((l) => l.chave === chave));
    const i = achar(ativa);
    if (i >= 0) return i;
    const j = achar(itemAberto === null ? null : `i:${itemAberto}`);
    return j >= 0 ? j : linhas.length > 0 ? 0 : -1;
  }, [linhas, ativa, itemAberto]);
  useEffect(() => {
    if (!focar.current) return;
    focar.current = false;
    const el = caixa.current?.querySelector<HTMLElement>(`[data-indice="${indiceAtivo}"]`);
    el?.focus();
    el?.scrollIntoView?.({ block: "nearest" });
  }, [indiceAtivo]);

  const teclar = (e: KeyboardEvent<HTMLDivElement>) => {
    const el = e.target as HTMLElement;
    // Keys from a menu drawn elsewhere on the page, or typed in a name input, are theirs.
    if (!caixa.current?.contains(el) || el.closest("input, textarea")) return;
    const linha = linhas[indiceAtivo];
    if (!linha) return;
    const naLinha = el.dataset.indice !== undefined;
    const ir = (indice: number) => {
      e.preventDefault();
      const destino = linhas[Math.max(0, Math.min(linhas.length - 1, indice))];
      focar.current = true;
      setAtiva(destino.chave);
      // The same row again: focus it now (from an inner button, say), no index change follows.
      if (destino.chave === linha.chave) caixa.current?.querySelector<HTMLElement>(`[data-indice="${indiceAtivo}"]`)?.focus();
    };
    const pai = () => {
      for (let i = indiceAtivo - 1; i >= 0; i--) if (linhas[i].nivel < linha.nivel) return i;
      return -1;
    };
    switch (e.key) {
      case "ArrowDown":
        return ir(indiceAtivo + 1);
      case "ArrowUp":
        return ir(indiceAtivo - 1);
      case "Home":
        return ir(0);
      case "End":
        return ir(linhas.length - 1);
      case "ArrowRight":
        if (linha.tipo !== "pasta") return;
        e.preventDefault();
        if (!abertas.has(linha.pasta.id)) alternar(linha.pasta.id);
        else if (linhas[indiceAtivo + 1]?.nivel > linha.nivel) ir(indiceAtivo + 1);
        return;
      case "ArrowLeft": {
        e.preventDefault();
        if (linha.tipo === "pasta" && abertas.has(linha.pasta.id)) return alternar(linha.pasta.id);
        const i = pai();
        if (i >= 0) ir(i);
        return;
      }
      case "Enter":
      case " ":
        if (!naLinha) return;
        e.preventDefault();
        if (linha.tipo === "pasta") alternar(linha.pasta.id);
        else if (linha.tipo === "item") onAbrir(linha.item.id);
        return;
      case "F2":
        if (!naLinha) return;
        e.preventDefault();
        if (linha.tipo === "pasta") setPendente({ tipo: "renomearPasta", id: linha.pasta.id });
        else if (linha.tipo === "item") setPendente({ tipo: "renomearItem", id: linha.item.id });
        return;
    }
  };

  // ---- drawing ----
  /** Where a row sits in the box of all rows. */
  const lugar = (indice: number) =>
    ({ position: "absolute", top: indice * ALTURA_DA_LINHA, left: 0, right: 0, height: ALTURA_DA_LINHA }) as const;

  /** One menu entry per item kind, each creating that kind in the folder. */
  const itensDosTipos = (pastaId: string) =>
    (tiposDoItem ?? []).map((k) => (
      <MenuItem key={k.id} icon={<k.icone className="h-4 w-4" aria-hidden />} onSelect={() => novoItemEm(pastaId, k.id)}>
        {k.rotulo}
      </MenuItem>
    ));

  /** A name input standing in a row's place (a new folder, or a row being renamed). */
  const campo = (chave: string, indice: number, inicial: string, placeholder: string, rotuloDoCampo: string, recuo: number) => (
    <div key={chave} style={lugar(indice)}>
      <CampoDeNome
        inicial={inicial}
        placeholder={placeholder}
        rotulo={rotuloDoCampo}
        recuo={recuo}
        onConfirmar={gravarNome}
        onCancelar={() => setPendente(null)}
      />
    </div>
  );

  /** The "more" button that opens a row's menu. */
  const gatilhoDoMenu = (testid: string, tab: number | undefined) => (
    <MenuTrigger asChild>
      <button type="button" tabIndex={tab} data-testid={testid} aria-label={tx("more")} title={tx("more")} className="rounded p-0.5 text-muted-foreground hover:text-foreground">
        <MoreHorizontal className="h-3.5 w-3.5" aria-hidden />
      </button>
    </MenuTrigger>
  );

  /** The attributes every drawn row shares: its place, its ARIA position and the focus it takes. */
  const daLinha = (linha: LinhaDaArvore<I> & { posicao: number; irmaos: number }, indice: number, recuo: number) => ({
    role: "treeitem",
    "aria-level": linha.nivel + 1,
    "aria-setsize": linha.irmaos,
    "aria-posinset": linha.posicao,
    "data-indice": indice,
    tabIndex: indice === indiceAtivo ? 0 : -1,
    onFocus: () => setAtiva(linha.chave),
    style: { ...lugar(indice), paddingLeft: recuo },
  });

  const linhaDePasta = (linha: Extract<LinhaDaArvore<I>, { tipo: "pasta" }>, indice: number): ReactNode => {
    const { pasta, nivel } = linha;
    const recuo = nivel * RECUO_PX;
    const aberta = abertas.has(pasta.id);
    if (pendente?.tipo === "renomearPasta" && pendente.id === pasta.id)
      return campo(linha.chave, indice, pasta.name, tx("folderPlaceholder"), tx("rename"), recuo);
    const Icone = aberta ? FolderOpen : Folder;
    const tab = indice === indiceAtivo ? undefined : -1;
    return (
      <div
        key={linha.chave}
        {...daLinha(linha, indice, recuo)}
        aria-expanded={aberta}
        aria-selected={false}
        data-testid="pasta"
        data-id={pasta.id}
        data-alvo={alvo === pasta.id ? "sim" : undefined}
        draggable
        onDragStart={(e) => comecar(e, { kind: "folder", id: pasta.id })}
        onDragEnd={terminar}
        {...alvoDe(pasta.id)}
        className={`group flex h-7 items-center gap-1 rounded-md pr-1 text-sm outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-ring ${
          alvo === pasta.id ? "bg-primary/15 ring-1 ring-primary" : "hover:bg-accent/60"
        } ${arrastando?.kind === "folder" && arrastando.id === pasta.id ? "opacity-50" : ""}`}
      >
        <button
          type="button"
          tabIndex={-1}
          aria-label={t(aberta ? "common.collapse" : "common.expand")}
          onClick={() => alternar(pasta.id)}
          className="flex h-5 w-5 shrink-0 items-center justify-center rounded text-muted-foreground hover:text-foreground"
        >
          <ChevronRight className={`h-3.5 w-3.5 transition-transform ${aberta ? "rotate-90" : ""}`} aria-hidden />
        </button>
        <Icone className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />
        <button
          type="button"
          tabIndex={tab}
          className="min-w-0 flex-1 truncate text-left"
          onClick={() => alternar(pasta.id)}
          onDoubleClick={() => setPendente({ tipo: "renomearPasta", id: pasta.id })}
        >
          {pasta.name}
        </button>
        <span className="hidden shrink-0 items-center group-focus-within:flex group-hover:flex">
          {tiposDoItem && tiposDoItem.length > 0 ? (
            <MenuRoot>
              <MenuTrigger asChild>
                <button type="button" tabIndex={tab} aria-label={tx("newHere")} title={tx("newHere")} className="rounded p-0.5 text-muted-foreground hover:text-foreground">
                  <Plus className="h-3.5 w-3.5" aria-hidden />
                </button>
              </MenuTrigger>
              <MenuContent align="start">{itensDosTipos(pasta.id)}</MenuContent>
            </MenuRoot>
          ) : (
            <button
              type="button"
              tabIndex={tab}
              data-testid="novo-aqui"
              aria-label={tx("newHere")}
              title={tx("newHere")}
              onClick={() => novoItemEm(pasta.id)}
              className="rounded p-0.5 text-muted-foreground hover:text-foreground"
            >
              <Plus className="h-3.5 w-3.5" aria-hidden />
            </button>
          )}
          <MenuRoot>
            {gatilhoDoMenu("mais-da-pasta", tab)}
            <MenuContent align="start">
              {tiposDoItem && tiposDoItem.length > 0 ? (
                itensDosTipos(pasta.id)
              ) : (
                <MenuItem icon={<Plus className="h-4 w-4" aria-hidden />} onSelect={() => novoItemEm(pasta.id)}>
                  {tx("newHere")}
                </MenuItem>
              )}
              <MenuItem icon={<FolderPlus className="h-4 w-4" aria-hidden />} onSelect={() => novaPastaEm(pasta.id)}>
                {tx("newSubfolder")}
              </MenuItem>
              <MenuItem icon={<Pencil className="h-4 w-4" aria-hidden />} onSelect={() => setPendente({ tipo: "renomearPasta", id: pasta.id })}>
                {tx("rename")}
              </MenuItem>
              {itemMoverPara({ kind: "folder", id: pasta.id })}
              <MenuSeparator />
              <MenuItem icon={<Trash2 className="h-4 w-4" aria-hidden />} onSelect={() => setApagando({ kind: "folder", id: pasta.id })}>
                {tx("delete")}
              </MenuItem>
            </MenuContent>
          </MenuRoot>
        </span>
        <span className="shrink-0 px-1 text-xs tabular-nums text-muted-foreground" data-testid="contagem">
          {totais.get(pasta.id) ?? 0}
        </span>
      </div>
    );
  };

  const linhaDeItem = (linha: Extract<LinhaDaArvore<I>, { tipo: "item" }>, indice: number): ReactNode => {
    const { item, nivel } = linha;
    const recuo = nivel * RECUO_PX + 20;
    if (pendente?.tipo === "renomearItem" && pendente.id === item.id)
      return campo(linha.chave, indice, item.title, tx("untitled"), tx("rename"), recuo);
    const Icone = iconeDe?.(item) ?? iconeDoItem;
    const aberto = item.id === itemAberto;
    const destino = arvore ? pastaDoItem(arvore, item) : null;
    const tab = indice === indiceAtivo ? undefined : -1;
    return (
      <div
        key={linha.chave}
        {...daLinha(linha, indice, recuo)}
        aria-selected={aberto}
        data-testid="item"
        data-id={item.id}
        draggable
        onDragStart={(e) => comecar(e, { kind: "item", id: item.id })}
        onDragEnd={terminar}
        {...alvoDe(destino)}
        className={`group flex h-7 items-center gap-1.5 rounded-md pr-1 text-sm outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-ring ${
          aberto ? "bg-accent font-medium text-foreground" : "text-foreground/90 hover:bg-accent/60"
        } ${arrastando?.kind === "item" && arrastando.id === item.id ? "opacity-50" : ""}`}
      >
        <Icone className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />
        <button
          type="button"
          tabIndex={tab}
          aria-current={aberto ? "page" : undefined}
          className="min-w-0 flex-1 truncate text-left"
          onClick={() => onAbrir(item.id)}
          onDoubleClick={() => setPendente({ tipo: "renomearItem", id: item.id })}
        >
          {item.title ? item.title : <span className="italic text-muted-foreground">{tx("untitled")}</span>}
        </button>
        {marcaDoItem?.(item)}
        <span className="hidden shrink-0 group-focus-within:flex group-hover:flex">
          <MenuRoot>
            {gatilhoDoMenu("mais-do-item", tab)}
            <MenuContent align="start">
              <MenuItem icon={<Pencil className="h-4 w-4" aria-hidden />} onSelect={() => setPendente({ tipo: "renomearItem", id: item.id })}>
                {tx("rename")}
              </MenuItem>
              {itemMoverPara({ kind: "item", id: item.id })}
              {acoes.apagarItem && (
                <>
                  <MenuSeparator />
                  <MenuItem icon={<Trash2 className="h-4 w-4" aria-hidden />} onSelect={() => setApagando({ kind: "item", id: item.id })}>
                    {tx("delete")}
                  </MenuItem>
                </>
              )}
            </MenuContent>
          </MenuRoot>
        </span>
      </div>
    );
  };

  const desenhar = (indice: number): ReactNode => {
    const linha = linhas[indice];
    if (linha.tipo === "pasta") return linhaDePasta(linha, indice);
    if (linha.tipo === "item") return linhaDeItem(linha, indice);
    return campo(linha.chave, indice, "", tx("folderPlaceholder"), tx("folderPlaceholder"), linha.nivel * RECUO_PX);
  };
  // The rows in view, and the active row wherever it is, so the focus never sits on a row that
  // scrolled out and was taken away.
  const desenhadas: ReactNode[] = [];
  if (indiceAtivo >= 0 && indiceAtivo < primeira) desenhadas.push(desenhar(indiceAtivo));
  for (let i = primeira; i < fim; i++) desenhadas.push(desenhar(i));
  if (indiceAtivo >= fim) desenhadas.push(desenhar(indiceAtivo));

  const numero = (apagando && arvore && apagando.kind === "folder" ? (totais.get(apagando.id) ?? 0) : 0);
  const nomeApagando = (() => {
    if (!apagando || !arvore) return "";
    if (apagando.kind === "folder") return arvore.pastaPorId.get(apagando.id)?.name ?? "";
    return arvore.itemPorId.get(apagando.id)?.title || tx("untitled");
  })();
  const topoAlvo = alvo === "";

  return (
    <div className="flex min-h-0 flex-col" data-testid="arvore-de-pastas">
      {rotulo}
      <div
        role="tree"
        data-testid="topo-da-arvore"
        onKeyDown={teclar}
        data-alvo={topoAlvo ? "sim" : undefined}
        {...alvoDe(null)}
        className={`min-h-[2rem] rounded-md pb-2 ${topoAlvo ? "bg-primary/10 ring-1 ring-primary" : ""}`}
      >
        {arvore && arvore.vazia && !(pendente?.tipo === "novaPasta") ? (
          <p data-testid="arvore-vazia" className="m-1 rounded-md border border-dashed border-border px-3 py-4 text-center text-xs text-muted-foreground">
            {tx("emptySidebar")}
          </p>
        ) : (
          <div ref={caixa} className="relative" style={{ height: linhas.length * ALTURA_DA_LINHA }}>
            {desenhadas}
          </div>
        )}
        {arrastando && (
          <p data-testid="dica-de-soltar" className="px-2 pt-2 text-xs text-muted-foreground">
            {tx("dropHint")}
          </p>
        )}
      </div>
      {depois && (
        <>
          {depois}
          <div
            data-testid="topo-depois"
            {...alvoDe(null)}
            className={`min-h-[3rem] flex-1 rounded-md ${topoAlvo ? "bg-primary/10" : ""}`}
          />
        </>
      )}
      {moverPeloMenu && (
        <MoverPara
          ns={ns}
          arvore={arvore}
          movendo={movendo}
          onFechar={() => setMovendo(null)}
          onMover={(entrada, destino) => {
            setMovendo(null);
            moverEntrada(entrada, destino);
          }}
        />
      )}
      <ConfirmDialog
        open={apagando !== null}
        onOpenChange={(o) => !o && setApagando(null)}
        title={apagando?.kind === "folder" ? tx("deleteFolderTitle", { name: nomeApagando }) : tx("deleteItemTitle", { name: nomeApagando })}
        body={apagando?.kind === "folder" ? tx("deleteFolderBody", { count: numero }) : tx("deleteItemBody")}
        cancelLabel={t("common.cancel")}
        confirmLabel={tx("delete")}
        destructive
        onConfirm={confirmarApagar}
      />
    </div>
  );
}
