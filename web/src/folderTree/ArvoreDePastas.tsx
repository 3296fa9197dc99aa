// The tree of a folder column: folders that open and close (the open set kept in local storage),
// items, inline names for new and renamed entries, deletion after a confirmation, and moves by
// drag and drop. Only the levels of open folders are drawn, so a closed folder of thousands of
// notes costs one row.
import { ChevronRight, Folder, FolderInput, FolderOpen, FolderPlus, MoreHorizontal, Pencil, Plus, Trash2, type LucideIcon } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type DragEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { readStored, writeStored } from "../lib/storage";
import { ConfirmDialog } from "../ui/ConfirmDialog";
import { MenuContent, MenuItem, MenuRoot, MenuSeparator, MenuTrigger } from "../ui/Menu";
import { CampoDeNome } from "./CampoDeNome";
import { MoverPara } from "./MoverPara";
import { podeSoltar, levaOTipo, type Arrastado } from "./drag";
import {
  caminhoDaPasta,
  contagens,
  estaDentro,
  lerAbertas,
  pastaDoItem,
  type Arvore,
  type ItemDaArvore,
  type Pasta,
} from "./model";

/** How much deeper each level is drawn. */
export const RECUO_PX = 14;
/** How long a drag rests on a closed folder before it opens. */
export const ABRIR_AO_PAIRAR_MS = 700;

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

  // ---- drawing ----
  const campoNovaPasta = (pai: string | null, recuo: number) =>
    pendente?.tipo === "novaPasta" && pendente.pai === pai ? (
      <CampoDeNome
        key="nova-pasta"
        inicial=""
        placeholder={tx("folderPlaceholder")}
        rotulo={tx("folderPlaceholder")}
        recuo={recuo}
        onConfirmar={gravarNome}
        onCancelar={() => setPendente(null)}
      />
    ) : null;

  /** One menu entry per item kind, each creating that kind in the folder. */
  const itensDosTipos = (pastaId: string) =>
    (tiposDoItem ?? []).map((k) => (
      <MenuItem key={k.id} icon={<k.icone className="h-4 w-4" aria-hidden />} onSelect={() => novoItemEm(pastaId, k.id)}>
        {k.rotulo}
      </MenuItem>
    ));

  /** The name input that stands in a row's place while it is renamed. */
  const campoDeRenomear = (id: string, inicial: string, placeholder: string, recuo: number) => (
    <CampoDeNome
      key={id}
      inicial={inicial}
      placeholder={placeholder}
      rotulo={tx("rename")}
      recuo={recuo}
      onConfirmar={gravarNome}
      onCancelar={() => setPendente(null)}
    />
  );

  const linhaDePasta = (pasta: Pasta, nivel: number): ReactNode => {
    const recuo = nivel * RECUO_PX;
    const aberta = abertas.has(pasta.id);
    if (pendente?.tipo === "renomearPasta" && pendente.id === pasta.id) return campoDeRenomear(pasta.id, pasta.name, tx("folderPlaceholder"), recuo);
    const Icone = aberta ? FolderOpen : Folder;
    return (
      <div key={pasta.id} role="treeitem" aria-expanded={aberta} aria-level={nivel + 1} aria-selected={false}>
        <div
          data-testid="pasta"
          data-id={pasta.id}
          data-alvo={alvo === pasta.id ? "sim" : undefined}
          draggable
          onDragStart={(e) => comecar(e, { kind: "folder", id: pasta.id })}
          onDragEnd={terminar}
          {...alvoDe(pasta.id)}
          className={`group flex h-7 items-center gap-1 rounded-md pr-1 text-sm ${
            alvo === pasta.id ? "bg-primary/15 ring-1 ring-primary" : "hover:bg-accent/60"
          } ${arrastando?.kind === "folder" && arrastando.id === pasta.id ? "opacity-50" : ""}`}
          style={{ paddingLeft: recuo }}
        >
          <button
            type="button"
            aria-label={t(aberta ? "common.collapse" : "common.expand")}
            onClick={() => alternar(pasta.id)}
            className="flex h-5 w-5 shrink-0 items-center justify-center rounded text-muted-foreground hover:text-foreground"
          >
            <ChevronRight className={`h-3.5 w-3.5 transition-transform ${aberta ? "rotate-90" : ""}`} aria-hidden />
          </button>
          <Icone className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />
          <button
            type="button"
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
                  <button type="button" aria-label={tx("newHere")} title={tx("newHere")} className="rounded p-0.5 text-muted-foreground hover:text-foreground">
                    <Plus className="h-3.5 w-3.5" aria-hidden />
                  </button>
                </MenuTrigger>
                <MenuContent align="start">{itensDosTipos(pasta.id)}</MenuContent>
              </MenuRoot>
            ) : (
              <button
                type="button"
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
              <MenuTrigger asChild>
                <button type="button" data-testid="mais-da-pasta" aria-label={tx("more")} title={tx("more")} className="rounded p-0.5 text-muted-foreground hover:text-foreground">
                  <MoreHorizontal className="h-3.5 w-3.5" aria-hidden />
                </button>
              </MenuTrigger>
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
        {aberta && <div role="group">{nivelDe(pasta.id, nivel + 1)}</div>}
      </div>
    );
  };

  const linhaDeItem = (item: I, nivel: number): ReactNode => {
    const recuo = nivel * RECUO_PX + 20;
    if (pendente?.tipo === "renomearItem" && pendente.id === item.id) return campoDeRenomear(item.id, item.title, tx("untitled"), recuo);
    const Icone = iconeDe?.(item) ?? iconeDoItem;
    const aberto = item.id === itemAberto;
    const destino = arvore ? pastaDoItem(arvore, item) : null;
    return (
      <div
        key={item.id}
        role="treeitem"
        aria-level={nivel + 1}
        aria-selected={aberto}
        data-testid="item"
        data-id={item.id}
        draggable
        onDragStart={(e) => comecar(e, { kind: "item", id: item.id })}
        onDragEnd={terminar}
        {...alvoDe(destino)}
        className={`group flex h-7 items-center gap-1.5 rounded-md pr-1 text-sm ${
          aberto ? "bg-accent font-medium text-foreground" : "text-foreground/90 hover:bg-accent/60"
        } ${arrastando?.kind === "item" && arrastando.id === item.id ? "opacity-50" : ""}`}
        style={{ paddingLeft: recuo }}
      >
        <Icone className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />
        <button
          type="button"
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
            <MenuTrigger asChild>
              <button type="button" data-testid="mais-do-item" aria-label={tx("more")} title={tx("more")} className="rounded p-0.5 text-muted-foreground hover:text-foreground">
                <MoreHorizontal className="h-3.5 w-3.5" aria-hidden />
              </button>
            </MenuTrigger>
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

  function nivelDe(pai: string | null, nivel: number): ReactNode {
    if (!arvore) return null;
    return (
      <>
        {campoNovaPasta(pai, nivel * RECUO_PX)}
        {(arvore.pastasDe.get(pai) ?? []).map((p) => linhaDePasta(p, nivel))}
        {(arvore.itensDe.get(pai) ?? []).map((i) => linhaDeItem(i, nivel))}
      </>
    );
  }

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
        data-alvo={topoAlvo ? "sim" : undefined}
        {...alvoDe(null)}
        className={`min-h-[2rem] rounded-md pb-2 ${topoAlvo ? "bg-primary/10 ring-1 ring-primary" : ""}`}
      >
        {arvore && arvore.vazia && !(pendente?.tipo === "novaPasta") ? (
          <p data-testid="arvore-vazia" className="m-1 rounded-md border border-dashed border-border px-3 py-4 text-center text-xs text-muted-foreground">
            {tx("emptySidebar")}
          </p>
        ) : (
          nivelDe(null, 0)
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
