// The board view of a kanban: the filter bar, then the columns side by side, each with its
// cards (drawn a screenful at a time, so a column of thousands stays smooth). Cards move by
// dragging or with Alt and the arrow keys; columns are added, renamed, moved and deleted from
// their header.
import { CalendarClock, CheckSquare, MessageSquare, MoreHorizontal, Paperclip, Plus, Search, Trash2, X } from "lucide-react";
import { memo, useCallback, useEffect, useId, useMemo, useRef, useState, type DragEvent, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { MenuContent, MenuItem, MenuRoot, MenuTrigger } from "../../ui/Menu";
import { VirtualList, type VirtualListHandle } from "../../ui/VirtualList";
import { Avatar } from "../Avatares";
import { type Cartao, type Etiqueta, type Kanban, type Pessoa, type Raia } from "./document";
import { estadoDoPrazo, filtroRapido, filtroVazio, FILTRO_VAZIO, hojeLocal, type FiltroRapido } from "./filter";
import { indiceDe } from "./cardIndex";
import { identificadorDoCartao } from "./identifiers";
import { apagarCartaoEArquivos, PainelDoCartao, tomDa, type ContextoDoPainel } from "./CardPanel";
import { valoresDasPropriedades } from "./propertyValues";
import { chaveDaVisao, filtroDaVisao, Leitor, lerVisoes } from "./views";
import { BarraDeVisoes, idDaAba, VistaDoKanban } from "./KanbanViews";

/** The drag type of a card. */
export const TIPO_DO_CARTAO = "application/x-zel-kanban-card";
/** The height of one card's row (the card and the gap below it). */
export const ALTURA_DO_CARTAO = 116;
const AVATARES_NO_CARTAO = 3;

/** Where a kanban's files are read and deleted. */
export type Arquivos = Pick<ContextoDoPainel, "lerArquivo" | "apagarArquivos">;
const SEM_ARQUIVOS: Arquivos = {};

const lerLocal = (chave: string): string | null => {
  try {
    return localStorage.getItem(chave);
  } catch {
    return null;
  }
};
const gravarLocal = (chave: string, valor: string) => {
  try {
    localStorage.setItem(chave, valor);
  } catch {
    // Storage refused (private mode): the choice lasts until the page closes.
  }
};


// ---- the filter bar ----

function BarraDeFiltro({
  filtro,
  mudar,
  prefixo,
  etiquetas,
  pessoas,
}: {
  filtro: FiltroRapido;
  mudar: (f: FiltroRapido) => void;
  prefixo: string;
  etiquetas: Etiqueta[];
  pessoas: string[];
}) {
  const { t } = useTranslation();
  const alternar = (lista: string[], x: string) => (lista.includes(x) ? lista.filter((y) => y !== x) : [...lista, x]);
  const chip = (ativo: boolean) =>
    `flex items-center gap-1.5 rounded-full border px-2.5 py-1 text-xs focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring ${
      ativo ? "border-primary bg-primary/10 text-foreground" : "border-border text-muted-foreground hover:bg-accent hover:text-foreground"
    }`;
  return (
    <div data-testid="barra-de-filtro" className="flex shrink-0 flex-wrap items-center gap-2 border-b border-border px-6 py-2">
      <label className="relative flex min-w-[14rem] flex-1 items-center sm:max-w-xs">
        <Search className="pointer-events-none absolute left-2 h-4 w-4 text-muted-foreground" aria-hidden />
        <input
          data-testid="busca-de-cartoes"
          type="search"
          value={filtro.texto}
          onChange={(e) => mudar({ ...filtro, texto: e.target.value })}
          placeholder={t("boards.kanban.searchPlaceholder", { example: identificadorDoCartao(prefixo, 12) })}
          aria-label={t("boards.kanban.searchLabel")}
          className="w-full rounded-md border border-border bg-background py-1.5 pl-8 pr-2 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring"
        />
      </label>
      {etiquetas.length > 0 && (
        <div role="group" aria-label={t("boards.kanban.labels")} className="flex flex-wrap gap-1">
          {etiquetas.map((e) => (
            <button
              key={e.id}
              type="button"
              aria-pressed={filtro.etiquetas.includes(e.id)}
              onClick={() => mudar({ ...filtro, etiquetas: alternar(filtro.etiquetas, e.id) })}
              className={chip(filtro.etiquetas.includes(e.id))}
            >
              <span aria-hidden className="h-2 w-2 rounded-full" style={{ background: tomDa(e.cor) }} />
              {e.nome || e.cor}
            </button>
          ))}
        </div>
      )}
      {pessoas.length > 0 && (
        <div role="group" aria-label={t("boards.kanban.people")} className="flex flex-wrap gap-1">
          {pessoas.map((email) => (
            <button
              key={email}
              type="button"
              aria-pressed={filtro.responsaveis.includes(email)}
              onClick={() => mudar({ ...filtro, responsaveis: alternar(filtro.responsaveis, email) })}
              className={chip(filtro.responsaveis.includes(email))}
            >
              <Avatar membro={{ email, name: null }} tamanho={16} />
              {email.split("@")[0]}
            </button>
          ))}
        </div>
      )}
      <button type="button" aria-pressed={filtro.vencidos} onClick={() => mudar({ ...filtro, vencidos: !filtro.vencidos })} className={chip(filtro.vencidos)}>
        <CalendarClock className="h-3.5 w-3.5" aria-hidden />
        {t("boards.kanban.overdue")}
      </button>
      {!filtroVazio(filtro) && (
        <button
          type="button"
          data-testid="limpar-filtro"
          onClick={() => mudar(FILTRO_VAZIO)}
          className="flex items-center gap-1 rounded-md px-2 py-1 text-xs text-muted-foreground hover:bg-accent hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
        >
          <X className="h-3.5 w-3.5" aria-hidden />
          {t("boards.kanban.clearFilter")}
        </button>
      )}
    </div>
  );
}

// ---- adding a card or a column ----

/**
 * A button that turns into a field for a new title: Enter adds it (trimmed, not empty) and keeps
 * the field for the next one, leaving the field adds what it holds and closes it, Esc closes it.
 */
export function AdicionarEmLinha({
  campo,
  botao,
  texto,
  placeholder,
  aoAdicionar,
  classeDoBotao,
}: {
  /** Test ids of the field and of the button. */
  campo: string;
  botao: string;
  texto: string;
  placeholder: string;
  aoAdicionar: (titulo: string) => void;
  classeDoBotao: string;
}) {
  const [novo, setNovo] = useState<string | null>(null);
  const adicionar = (fechar: boolean) => {
    const limpo = (novo ?? "").trim();
    if (limpo) aoAdicionar(limpo);
    setNovo(limpo && !fechar ? "" : null);
  };
  if (novo === null)
    return (
      <button
        type="button"
        data-testid={botao}
        onClick={() => setNovo("")}
        className={`flex w-full items-center gap-1.5 text-sm text-muted-foreground hover:bg-accent hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring ${classeDoBotao}`}
      >
        <Plus className="h-4 w-4" aria-hidden />
        {texto}
      </button>
    );
  return (
    <input
      autoFocus
      data-testid={campo}
      value={novo}
      placeholder={placeholder}
      aria-label={placeholder}
      onChange={(e) => setNovo(e.target.value)}
      onBlur={() => adicionar(true)}
      onKeyDown={(e) => {
        if (e.key === "Enter") {
          e.preventDefault();
          adicionar(false);
        } else if (e.key === "Escape") {
          e.preventDefault();
          setNovo(null);
        }
      }}
      className="w-full rounded-md border border-border bg-background px-2 py-1.5 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring"
    />
  );
}

// ---- a card ----

const FrenteDoCartao = memo(function FrenteDoCartao({
  cartao,
  prefixo,
  etiquetas,
  hoje,
  editando,
  aoEditar,
  acoes,
  valores,
  capa,
}: {
  cartao: Cartao;
  prefixo: string;
  etiquetas: Map<string, Etiqueta>;
  hoje: string;
  editando: boolean;
  aoEditar: (fim: { texto: string } | null) => void;
  acoes: { alternarFeito: () => void; apagar: () => void; editar: () => void; abrir?: () => void; teclas: (e: KeyboardEvent<HTMLElement>) => void };
  /** The values of properties shown on cards, as text. */
  valores?: string;
  /** The cover's image, when loaded. */
  capa?: string | null;
}) {
  const { t } = useTranslation();
  const [texto, setTexto] = useState(cartao.texto);
  useEffect(() => setTexto(cartao.texto), [cartao.texto, editando]);
  const prazo = estadoDoPrazo(cartao, hoje);
  const feitos = cartao.checklist.filter((i) => i.feito).length;
  const suas = cartao.etiquetas.flatMap((id) => (etiquetas.has(id) ? [etiquetas.get(id)!] : []));
  const pessoas = cartao.responsaveis;
  const corDoPrazo = {
    vencido: "bg-red-600/15 text-red-800 dark:text-red-300",
    hoje: "bg-amber-500/20 text-amber-900 dark:text-amber-200",
    breve: "bg-amber-500/10 text-amber-900 dark:text-amber-200",
    futuro: "bg-muted text-muted-foreground",
    feito: "bg-emerald-600/15 text-emerald-800 dark:text-emerald-300",
  };
  return (
    <div
      data-testid="cartao"
      data-id={cartao.id}
      data-numero={cartao.numero}
      tabIndex={0}
      draggable={!editando}
      aria-label={cartao.texto}
      aria-describedby="dica-de-mover"
      onKeyDown={editando ? undefined : acoes.teclas}
      onDoubleClick={acoes.editar}
      onDragStart={(e) => {
        e.dataTransfer.setData(TIPO_DO_CARTAO, cartao.id);
        e.dataTransfer.effectAllowed = "move";
      }}
      className="group flex h-[104px] flex-col gap-1 overflow-hidden rounded-lg border border-border bg-card p-2 text-sm shadow-sm outline-none hover:border-ring/50 focus-visible:ring-2 focus-visible:ring-ring"
    >
      {suas.length > 0 && (
        <div className="flex min-h-[16px] flex-wrap gap-1 overflow-hidden" data-testid="etiquetas-do-cartao">
          {suas.slice(0, 4).map((e) => (
            <span key={e.id} className="flex max-w-[8rem] items-center gap-1 truncate rounded bg-muted px-1.5 text-[10px] font-medium">
              <span aria-hidden className="h-1.5 w-1.5 shrink-0 rounded-full" style={{ background: tomDa(e.cor) }} />
              {e.nome || e.cor}
            </span>
          ))}
        </div>
      )}
      <div className="flex min-h-0 flex-1 items-start gap-1.5">
        <input
          type="checkbox"
          checked={cartao.feito}
          onChange={acoes.alternarFeito}
          aria-label={t(cartao.feito ? "boards.kanban.markNotDone" : "boards.kanban.markDone", { name: cartao.texto })}
          className="mt-0.5 h-3.5 w-3.5 shrink-0 accent-primary"
        />
        {editando ? (
          <input
            autoFocus
            data-testid="titulo-do-cartao"
            value={texto}
            aria-label={t("boards.kanban.cardPlaceholder")}
            onChange={(e) => setTexto(e.target.value)}
            onBlur={() => aoEditar({ texto })}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                aoEditar({ texto });
              } else if (e.key === "Escape") {
                e.preventDefault();
                aoEditar(null);
              }
            }}
            className="min-w-0 flex-1 rounded border border-border bg-background px-1 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring"
          />
        ) : (
          <p
            onClick={acoes.abrir}
            className={`${valores ? "line-clamp-1" : "line-clamp-2"} min-w-0 flex-1 break-words ${acoes.abrir ? "cursor-pointer" : ""} ${cartao.feito ? "text-muted-foreground line-through" : ""}`}
          >
            {cartao.texto}
          </p>
        )}
        {capa && <img src={capa} alt="" data-testid="capa" className="h-10 w-14 shrink-0 rounded object-cover" />}
        <MenuRoot>
          <MenuTrigger asChild>
            <button
              type="button"
              aria-label={t("boards.kanban.cardMenu", { name: cartao.texto })}
              className="flex h-5 w-5 shrink-0 items-center justify-center rounded text-muted-foreground opacity-0 hover:bg-accent focus-visible:opacity-100 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring group-hover:opacity-100 group-focus-within:opacity-100"
            >
              <MoreHorizontal className="h-3.5 w-3.5" aria-hidden />
            </button>
          </MenuTrigger>
          <MenuContent align="end">
            {acoes.abrir && <MenuItem onSelect={acoes.abrir}>{t("boards.card.open")}</MenuItem>}
            <MenuItem onSelect={acoes.editar}>{t("boards.kanban.retitle")}</MenuItem>
            <MenuItem icon={<Trash2 className="h-4 w-4" aria-hidden />} onSelect={acoes.apagar}>
              {t("boards.kanban.deleteCard")}
            </MenuItem>
          </MenuContent>
        </MenuRoot>
      </div>
      {valores && (
        <p data-testid="valores-no-cartao" className="truncate text-[11px] text-muted-foreground">
          {valores}
        </p>
      )}
      <div className="flex items-center gap-2 text-[11px] text-muted-foreground">
        {prefixo && (
          <span data-testid="identificador" className="font-mono tabular-nums">
            {identificadorDoCartao(prefixo, cartao.numero)}
          </span>
        )}
        {prazo && cartao.prazo && (
          <span data-testid="prazo" data-estado={prazo} className={`rounded px-1 ${corDoPrazo[prazo]}`}>
            {t(`boards.kanban.due.${prazo}`, { date: cartao.prazo })}
          </span>
        )}
        {cartao.checklist.length > 0 && (
          <span className="flex items-center gap-0.5" title={t("boards.kanban.checklist", { done: feitos, all: cartao.checklist.length })}>
            <CheckSquare className="h-3 w-3" aria-hidden />
            <span data-testid="progresso">
              {feitos}/{cartao.checklist.length}
            </span>
          </span>
        )}
        {cartao.comentarios.length > 0 && (
          <span className="flex items-center gap-0.5" title={t("boards.kanban.comments", { count: cartao.comentarios.length })}>
            <MessageSquare className="h-3 w-3" aria-hidden />
            {cartao.comentarios.length}
          </span>
        )}
        {cartao.anexos.length > 0 && (
          <span className="flex items-center gap-0.5" title={t("boards.kanban.attachments", { count: cartao.anexos.length })}>
            <Paperclip className="h-3 w-3" aria-hidden />
            {cartao.anexos.length}
          </span>
        )}
        {pessoas.length > 0 && (
          <span className="ml-auto flex items-center -space-x-1" title={t("boards.kanban.assignees", { names: pessoas.join(", ") })} data-testid="responsaveis">
            {pessoas.slice(0, AVATARES_NO_CARTAO).map((email) => (
              <Avatar key={email} membro={{ email, name: null }} tamanho={18} />
            ))}
            {pessoas.length > AVATARES_NO_CARTAO && <span className="pl-1.5 tabular-nums">+{pessoas.length - AVATARES_NO_CARTAO}</span>}
          </span>
        )}
      </div>
    </div>
  );
});

// ---- a column ----

interface Movimentos {
  /** Moves a card to an index of a column (the card itself left out of the count). */
  mover(cartaoId: string, colunaId: string, indice: number): void;
  /** Opens a card's panel (absent where there is no panel). */
  abrir?: (cartaoId: string) => void;
  /** Deletes a card with its attachments' files. */
  apagar: (cartaoId: string) => void;
  /** Deletes a column with its cards and their attachments' files. */
  apagarColuna: (colunaId: string) => void;
  /** The values of properties shown on the card, as one line. */
  valores: (cartaoId: string) => string;
  /** The cover's image (null until loaded or without one). */
  capa: (capaId: string | null) => string | null;
}

function Coluna({
  raia,
  indice,
  colunas,
  visiveis,
  kanban,
  prefixo,
  etiquetas,
  hoje,
  movimentos,
  focar,
  aoFocar,
}: {
  raia: Raia;
  indice: number;
  colunas: Raia[];
  visiveis: string[];
  kanban: Kanban;
  prefixo: string;
  etiquetas: Map<string, Etiqueta>;
  hoje: string;
  movimentos: Movimentos;
  focar: string | null;
  aoFocar: () => void;
}) {
  const { t } = useTranslation();
  const lista = useRef<VirtualListHandle>(null);
  const [editando, setEditando] = useState<string | null>(null);
  const [renomeando, setRenomeando] = useState(false);
  const [titulo, setTitulo] = useState(raia.titulo);
  const [apagando, setApagando] = useState(false);
  const [soltarEm, setSoltarEm] = useState<number | null>(null);
  useEffect(() => setTitulo(raia.titulo), [raia.titulo]);

  // The card to focus after a move lands in this column.
  useEffect(() => {
    if (!focar) return;
    const i = visiveis.indexOf(focar);
    if (i < 0) return;
    lista.current?.scrollToIndex(i);
    requestAnimationFrame(() => {
      lista.current?.element()?.querySelector<HTMLElement>(`[data-id="${CSS.escape(focar)}"]`)?.focus();
      aoFocar();
    });
  }, [focar, visiveis, aoFocar]);

  const indiceDoSoltar = (e: DragEvent<HTMLElement>) => {
    const el = lista.current?.element();
    if (!el) return visiveis.length;
    const r = el.getBoundingClientRect();
    const y = e.clientY - r.top + el.scrollTop;
    return Math.max(0, Math.min(visiveis.length, Math.round(y / ALTURA_DO_CARTAO)));
  };
  const soltar = (e: DragEvent<HTMLElement>) => {
    const id = e.dataTransfer.getData(TIPO_DO_CARTAO);
    setSoltarEm(null);
    if (!id) return;
    e.preventDefault();
    let i = indiceDoSoltar(e);
    const antes = visiveis.indexOf(id);
    if (antes >= 0 && antes < i) i--;
    // The index among the visible cards, turned into one among all of the column's cards.
    const todos = raia.cartoes.map((c) => c.id).filter((c) => c !== id);
    const vizinho = visiveis.filter((c) => c !== id)[i];
    movimentos.mover(id, raia.id, vizinho === undefined ? todos.length : todos.indexOf(vizinho));
  };

  const teclasDoCartao = (id: string) => (e: KeyboardEvent<HTMLElement>) => {
    const i = visiveis.indexOf(id);
    const todos = raia.cartoes.map((c) => c.id);
    if (e.altKey && (e.key === "ArrowUp" || e.key === "ArrowDown")) {
      e.preventDefault();
      const alvo = visiveis[i + (e.key === "ArrowUp" ? -1 : 1)];
      if (alvo === undefined) return;
      const semEle = todos.filter((c) => c !== id);
      const j = semEle.indexOf(alvo) + (e.key === "ArrowDown" ? 1 : 0);
      movimentos.mover(id, raia.id, j);
    } else if (e.altKey && (e.key === "ArrowLeft" || e.key === "ArrowRight")) {
      e.preventDefault();
      const outra = colunas[indice + (e.key === "ArrowLeft" ? -1 : 1)];
      if (!outra) return;
      movimentos.mover(id, outra.id, Math.min(i, outra.cartoes.length));
    } else if (!e.altKey && (e.key === "ArrowUp" || e.key === "ArrowDown")) {
      e.preventDefault();
      const alvo = visiveis[i + (e.key === "ArrowUp" ? -1 : 1)];
      if (alvo === undefined) return;
      lista.current?.scrollToIndex(visiveis.indexOf(alvo));
      requestAnimationFrame(() => lista.current?.element()?.querySelector<HTMLElement>(`[data-id="${CSS.escape(alvo)}"]`)?.focus());
    } else if (e.key === "Enter" || e.key === "F2") {
      e.preventDefault();
      setEditando(id);
    } else if (e.key === "Delete") {
      e.preventDefault();
      movimentos.apagar(id);
    } else if (e.key === " ") {
      e.preventDefault();
      kanban.alternarFeito(id);
    }
  };

  const renderRow = (i: number) => {
    const id = visiveis[i];
    const cartao = kanban.cartao(id);
    if (!cartao) return null;
    return (
      <div key={id} style={{ height: ALTURA_DO_CARTAO }} className="px-2 pb-3" role="listitem">
        {soltarEm === i && <div aria-hidden className="-mt-1.5 mb-1 h-0.5 rounded bg-primary" />}
        <FrenteDoCartao
          cartao={cartao}
          prefixo={prefixo}
          etiquetas={etiquetas}
          hoje={hoje}
          editando={editando === id}
          aoEditar={(fim) => {
            setEditando(null);
            const limpo = fim?.texto.trim();
            if (limpo && limpo !== cartao.texto) kanban.definirTitulo(id, limpo);
          }}
          valores={movimentos.valores(id)}
          capa={movimentos.capa(cartao.capa)}
          acoes={{
            alternarFeito: () => kanban.alternarFeito(id),
            apagar: () => movimentos.apagar(id),
            editar: () => setEditando(id),
            abrir: movimentos.abrir ? () => movimentos.abrir!(id) : undefined,
            teclas: teclasDoCartao(id),
          }}
        />
      </div>
    );
  };

  const renomear = () => {
    setRenomeando(false);
    const limpo = titulo.trim();
    if (limpo && limpo !== raia.titulo) kanban.renomearColuna(raia.id, limpo);
    else setTitulo(raia.titulo);
  };
  const adicionar = (titulo: string) => {
    const id = kanban.adicionarCartao(raia.id, titulo);
    requestAnimationFrame(() => lista.current?.scrollToIndex(kanban.raias().find((r) => r.id === raia.id)?.cartoes.findIndex((c) => c.id === id) ?? 0));
  };

  return (
    <section
      data-testid="coluna"
      data-id={raia.id}
      data-titulo={raia.titulo}
      aria-label={raia.titulo}
      className="flex h-full w-72 shrink-0 flex-col rounded-xl bg-muted/50"
      onDragOver={(e) => {
        if (!e.dataTransfer.types.includes(TIPO_DO_CARTAO)) return;
        e.preventDefault();
        e.dataTransfer.dropEffect = "move";
        setSoltarEm(indiceDoSoltar(e));
      }}
      onDragLeave={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setSoltarEm(null);
      }}
      onDrop={soltar}
    >
      <header className="flex items-center gap-2 px-3 pb-2 pt-3">
        <span aria-hidden className="h-2.5 w-2.5 shrink-0 rounded-full" style={{ background: tomDa(raia.cor) }} />
        {renomeando ? (
          <input
            autoFocus
            value={titulo}
            aria-label={t("boards.kanban.columnTitle")}
            onChange={(e) => setTitulo(e.target.value)}
            onBlur={renomear}
            onKeyDown={(e) => {
              if (e.key === "Enter") renomear();
              else if (e.key === "Escape") {
                setTitulo(raia.titulo);
                setRenomeando(false);
              }
            }}
            className="min-w-0 flex-1 rounded border border-border bg-background px-1 text-sm font-semibold outline-none focus-visible:ring-2 focus-visible:ring-ring"
          />
        ) : (
          <h3 className="min-w-0 flex-1 truncate text-sm font-semibold" onDoubleClick={() => setRenomeando(true)}>
            {raia.titulo}
          </h3>
        )}
        <span className="text-xs tabular-nums text-muted-foreground" title={t("boards.kanban.cardCount", { count: raia.cartoes.length })}>
          {visiveis.length === raia.cartoes.length ? raia.cartoes.length : `${visiveis.length}/${raia.cartoes.length}`}
        </span>
        <MenuRoot>
          <MenuTrigger asChild>
            <button
              type="button"
              data-testid="menu-da-coluna"
              aria-label={t("boards.kanban.columnMenu", { name: raia.titulo })}
              className="flex h-6 w-6 items-center justify-center rounded text-muted-foreground hover:bg-accent focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
            >
              <MoreHorizontal className="h-4 w-4" aria-hidden />
            </button>
          </MenuTrigger>
          <MenuContent align="end">
            <MenuItem onSelect={() => setRenomeando(true)}>{t("boards.kanban.renameColumn")}</MenuItem>
            <MenuItem disabled={indice === 0} onSelect={() => kanban.moverColuna(raia.id, indice - 1)}>
              {t("boards.kanban.moveLeft")}
            </MenuItem>
            <MenuItem disabled={indice === colunas.length - 1} onSelect={() => kanban.moverColuna(raia.id, indice + 1)}>
              {t("boards.kanban.moveRight")}
            </MenuItem>
            <MenuItem icon={<Trash2 className="h-4 w-4" aria-hidden />} onSelect={() => setApagando(true)}>
              {t("boards.kanban.deleteColumn")}
            </MenuItem>
          </MenuContent>
        </MenuRoot>
      </header>
      {visiveis.length === 0 ? (
        <p className="mx-2 flex-1 rounded-lg border border-dashed border-border px-3 py-6 text-center text-xs text-muted-foreground">
          {raia.cartoes.length === 0 ? t("boards.kanban.emptyColumn") : t("boards.kanban.noMatches")}
        </p>
      ) : (
        <VirtualList role="list" aria-label={raia.titulo} count={visiveis.length} rowHeight={ALTURA_DO_CARTAO} renderRow={renderRow} handle={lista} className="min-h-0 flex-1" />
      )}
      <div className="p-2">
        <AdicionarEmLinha
          campo="novo-cartao"
          botao="adicionar-cartao"
          texto={t("boards.kanban.addCard")}
          placeholder={t("boards.kanban.cardPlaceholder")}
          aoAdicionar={adicionar}
          classeDoBotao="rounded-md px-2 py-1.5"
        />
      </div>
      <ConfirmDialog
        open={apagando}
        onOpenChange={setApagando}
        title={t("boards.kanban.deleteColumnTitle", { name: raia.titulo })}
        body={t("boards.kanban.deleteColumnBody", { count: raia.cartoes.length })}
        cancelLabel={t("common.cancel")}
        confirmLabel={t("boards.kanban.deleteColumn")}
        destructive
        onConfirm={() => {
          setApagando(false);
          movimentos.apagarColuna(raia.id);
        }}
      />
    </section>
  );
}

// ---- the board ----

export function KanbanDoBoard({
  kanban,
  prefixo,
  revisao,
  painel,
  chave,
  arquivos: arquivosSemPainel,
  pessoas: pessoasSemPainel,
}: {
  kanban: Kanban;
  prefixo: string;
  revisao: number;
  /** What the card panel needs; `cartao` opens it at a card (a notice's). */
  painel?: ContextoDoPainel & { cartao?: string };
  /** The kanban's key ("board:<id>"): where the last view chosen here is remembered. */
  chave?: string;
  /** The kanban's file store where there is no panel (a note's kanban): covers, and deleting files. */
  arquivos?: Arquivos;
  /** The kanban's people where there is no panel (a note's kanban): groups of a person field. */
  pessoas?: Pessoa[];
}) {
  const { t } = useTranslation();
  const [aberto, setAberto] = useState<string | null>(painel?.cartao ?? null);
  useEffect(() => {
    if (painel?.cartao) setAberto(painel.cartao);
  }, [painel?.cartao]);
  const temPainel = painel !== undefined;
  const arquivos: Arquivos = painel ?? arquivosSemPainel ?? SEM_ARQUIVOS;
  const [capas, setCapas] = useState<Record<string, string | null>>({});
  const pedidas = useRef(new Set<string>());
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const visoes = useMemo(() => lerVisoes(kanban), [kanban, revisao]);
  const [escolhida, setEscolhida] = useState<string | null>(() => (chave ? lerLocal(chaveDaVisao(chave)) : null));
  const visao = visoes.find((v) => v.id === escolhida) ?? visoes[0];
  const escolher = useCallback(
    (id: string) => {
      setEscolhida(id);
      if (chave) gravarLocal(chaveDaVisao(chave), id);
    },
    [chave],
  );
  const idDoPainel = useId();
  const [filtro, setFiltro] = useState<FiltroRapido>(FILTRO_VAZIO);
  const [focar, setFocar] = useState<string | null>(null);
  const [aviso, setAviso] = useState("");
  const hoje = hojeLocal();

  // eslint-disable-next-line react-hooks/exhaustive-deps
  const raias = useMemo(() => kanban.raias(), [kanban, revisao]);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const listaDeEtiquetas = useMemo(() => kanban.listaDeEtiquetas(), [kanban, revisao]);
  const etiquetas = useMemo(() => new Map(listaDeEtiquetas.map((e) => [e.id, e])), [listaDeEtiquetas]);
  const visiveis = useMemo(() => {
    if (filtroVazio(filtro) && visao.condicoes.length === 0) return raias.map((r) => r.cartoes.map((c) => c.id));
    const leitor = new Leitor(kanban);
    const indice = indiceDe(kanban);
    const passa = filtroRapido(kanban, filtro, prefixo, hoje);
    const passaNaVisao = filtroDaVisao(leitor, visao, hoje);
    return raias.map((r) =>
      r.cartoes.flatMap((c) => {
        const cartao = indice.cartao(c.id);
        return cartao && passa(cartao) && passaNaVisao(cartao) ? [c.id] : [];
      }),
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [kanban, raias, filtro, prefixo, hoje, revisao, visao]);
  const cartoesVisiveis = useMemo(
    () => (visao.tipo === "quadro" ? [] : visiveis.flat().flatMap((id) => indiceDe(kanban).cartao(id) ?? [])),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [kanban, visiveis, visao.tipo, revisao],
  );
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const pessoas = useMemo(() => kanban.responsaveisUsados(), [kanban, revisao]);

  const movimentos = useMemo<Movimentos>(
    () => ({
      mover: (cartaoId, colunaId, indice) => {
        kanban.moverCartao(cartaoId, colunaId, indice);
        setFocar(cartaoId);
        const raia = kanban.raias().find((r) => r.id === colunaId);
        const posicao = (raia?.cartoes.findIndex((c) => c.id === cartaoId) ?? 0) + 1;
        setAviso(t("boards.kanban.moved", { column: raia?.titulo ?? "", position: posicao }));
      },
      abrir: temPainel ? setAberto : undefined,
      apagar: (id) => apagarCartaoEArquivos(kanban, id, arquivos),
      apagarColuna: (id) => {
        const anexos = kanban.apagarColuna(id);
        if (anexos.length > 0) arquivos.apagarArquivos?.(anexos);
      },
      valores: (id) =>
        valoresDasPropriedades(kanban, id)
          .filter((v) => v.noCartao)
          .map((v) => `${v.nome}: ${v.valores.join(", ")}`)
          .join(" · "),
      capa: (capaId) => {
        const ler = arquivos.lerArquivo;
        if (!capaId || !ler) return null;
        const pronta = capas[capaId];
        if (pronta === undefined && !pedidas.current.has(capaId)) {
          pedidas.current.add(capaId);
          void ler(capaId).then((url) => setCapas((c) => ({ ...c, [capaId]: url })));
        }
        return pronta ?? null;
      },
    }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [kanban, t, temPainel, arquivos, capas, revisao],
  );

  const fecharPainel = useCallback(() => setAberto(null), []);

  return (
    <div data-testid="kanban" className="flex min-h-0 flex-1 flex-col">
      {painel && aberto && (
        <PainelDoCartao kanban={kanban} cartaoId={aberto} prefixo={prefixo} revisao={revisao} contexto={painel} fechar={fecharPainel} />
      )}
      <BarraDeVisoes kanban={kanban} visoes={visoes} atual={visao} escolher={escolher} painel={idDoPainel} />
      <BarraDeFiltro filtro={filtro} mudar={setFiltro} prefixo={prefixo} etiquetas={listaDeEtiquetas} pessoas={pessoas} />
      {visao.tipo !== "quadro" && (
        <VistaDoKanban
          idDoPainel={idDoPainel}
          kanban={kanban}
          visao={visao}
          cartoes={cartoesVisiveis}
          hoje={hoje}
          pessoas={painel?.pessoas ?? pessoasSemPainel}
          abrir={(id) => temPainel && setAberto(id)}
          atribuiu={(id, emails) => {
            const c = kanban.cartao(id);
            if (c && painel) painel.avisar({ kind: "assigned", cardId: id, cardTitle: c.texto, para: emails.filter((e) => e !== painel.eu.email.toLowerCase()) });
          }}
        />
      )}
      <p id="dica-de-mover" className="sr-only">
        {t("boards.kanban.moveHint")}
      </p>
      <p role="status" aria-live="polite" className="sr-only" data-testid="aviso-de-movimento">
        {aviso}
      </p>
      <div
        id={visao.tipo === "quadro" ? idDoPainel : undefined}
        role={visao.tipo === "quadro" ? "tabpanel" : undefined}
        aria-labelledby={visao.tipo === "quadro" ? idDaAba(idDoPainel, visao.id) : undefined}
        className={`min-h-0 flex-1 gap-3 overflow-x-auto p-4 ${visao.tipo === "quadro" ? "flex" : "hidden"}`}
      >
        {raias.length === 0 && <p className="self-center text-sm text-muted-foreground">{t("boards.kanban.emptyBoard")}</p>}
        {raias.map((raia, i) => (
          <Coluna
            key={raia.id}
            raia={raia}
            indice={i}
            colunas={raias}
            visiveis={visiveis[i]}
            kanban={kanban}
            prefixo={prefixo}
            etiquetas={etiquetas}
            hoje={hoje}
            movimentos={movimentos}
            focar={focar && visiveis[i].includes(focar) ? focar : null}
            aoFocar={() => setFocar(null)}
          />
        ))}
        <div className="w-72 shrink-0">
          <AdicionarEmLinha
            campo="nova-coluna"
            botao="adicionar-coluna"
            texto={t("boards.kanban.addColumn")}
            placeholder={t("boards.kanban.columnPlaceholder")}
            aoAdicionar={(titulo) => kanban.adicionarColuna(titulo)}
            classeDoBotao="rounded-xl border border-dashed border-border px-3 py-2"
          />
        </div>
      </div>
    </div>
  );
}
