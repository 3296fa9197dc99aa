// The views bar of a kanban (choose, create, rename, duplicate, delete) and the views other than
// the board: a table, a timeline, a calendar and a chart, all drawing the same filtered cards.
import { MoreHorizontal, Plus, SlidersHorizontal } from "lucide-react";
import { useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { MenuContent, MenuItem, MenuRoot, MenuTrigger } from "../../ui/Menu";
import { VirtualList } from "../../ui/VirtualList";
import { TONS, type Cartao, type Kanban, type Pessoa } from "./document";
import { agruparComPessoas } from "./people";
import { DialogoDePropriedades } from "./PropertyEditors";
import { Calendario, LinhaDoTempo } from "./DateViews";
import {
  adicionarCondicao,
  alternarColuna,
  apagarVisao,
  editarCondicao,
  moverColunaDaTabela,
  operadoresDe,
  removerCondicao,
  SEM_VALOR,
  criarNoGrupo,
  criarVisao,
  definirNaVisao,
  duplicarVisao,
  Leitor,
  ordenar,
  renomearVisao,
  TIPOS_DE_VISAO,
  type Grupo,
  type Visao,
} from "./views";

const ALTURA_DA_LINHA = 36;
const CAMPOS_EMBUTIDOS = ["titulo", "status", "responsaveis", "etiquetas", "prazo", "feito", "progresso"] as const;
const controle = "rounded-md border border-border bg-background px-2 py-1 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring";
const botao = "rounded-md px-2 py-1 text-sm hover:bg-accent focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring";
const temaEscuro = () => typeof document !== "undefined" && document.documentElement.classList.contains("dark");

/** A field's name: the built-in ones translated, properties by their own name. */
function useNomeDoCampo(leitor: Leitor) {
  const { t } = useTranslation();
  return (campo: string) =>
    (CAMPOS_EMBUTIDOS as readonly string[]).includes(campo) ? t(`boards.views.fields.${campo as (typeof CAMPOS_EMBUTIDOS)[number]}`) : (leitor.props.find((p) => p.id === campo)?.nome ?? campo);
}

/** The id of a view's tab, for the panel that shows the view (`painel`: that panel's id). */
export const idDaAba = (painel: string, visao: string) => `${painel}-aba-${visao}`;

export function BarraDeVisoes({
  kanban,
  visoes,
  atual,
  escolher,
  painel,
}: {
  kanban: Kanban;
  visoes: Visao[];
  atual: Visao;
  escolher: (id: string) => void;
  /** The id of the panel the chosen view is drawn in. */
  painel?: string;
}) {
  const { t } = useTranslation();
  const abas = useRef(new Map<string, HTMLButtonElement>());
  // Arrows, Home and End move between the tabs and choose the one they reach (only the chosen tab
  // is in the Tab order).
  const teclaNasAbas = (e: KeyboardEvent<HTMLDivElement>) => {
    const i = visoes.findIndex((v) => v.id === atual.id);
    const alvo =
      e.key === "ArrowRight" ? (i + 1) % visoes.length : e.key === "ArrowLeft" ? (i - 1 + visoes.length) % visoes.length : e.key === "Home" ? 0 : e.key === "End" ? visoes.length - 1 : null;
    if (alvo === null || !(e.target instanceof HTMLElement) || e.target.getAttribute("role") !== "tab") return;
    e.preventDefault();
    escolher(visoes[alvo].id);
    abas.current.get(visoes[alvo].id)?.focus();
  };
  const [renomeando, setRenomeando] = useState<string | null>(null);
  const [propriedades, setPropriedades] = useState(false);
  const [condicoes, setCondicoes] = useState(false);
  const nome = (v: Visao) => v.nome || t(`boards.views.types.${v.tipo}`);
  const leitor = useMemo(() => new Leitor(kanban), [kanban, visoes]); // eslint-disable-line react-hooks/exhaustive-deps
  const nomeDoCampo = useNomeDoCampo(leitor);
  const campos = [...CAMPOS_EMBUTIDOS, ...leitor.props.map((p) => p.id)];
  const datas = ["prazo", ...leitor.props.filter((p) => p.tipo === "data" || p.tipo === "periodo").map((p) => p.id)];
  const escolha = (rotulo: string, valor: string | null, opcoes: string[], mudar: (v: string | null) => void, nenhum = true) => (
    <label className="flex items-center gap-1 text-xs text-muted-foreground">
      {rotulo}
      <select value={valor ?? ""} onChange={(e) => mudar(e.target.value || null)} className={controle}>
        {nenhum && <option value="">{t("boards.views.none")}</option>}
        {opcoes.map((c) => (
          <option key={c} value={c}>
            {nomeDoCampo(c)}
          </option>
        ))}
      </select>
    </label>
  );
  return (
    <div className="flex flex-wrap items-center gap-2 border-b border-border px-4 py-2" data-testid="barra-de-visoes">
      <div className="flex flex-wrap items-center gap-1">
        <div role="tablist" aria-label={t("boards.views.label")} onKeyDown={teclaNasAbas} className="flex flex-wrap items-center gap-1">
          {visoes.map((v) =>
            renomeando === v.id ? (
              <input
                key={v.id}
                autoFocus
                defaultValue={v.nome}
                aria-label={t("boards.views.rename")}
                onBlur={(e) => {
                  renomearVisao(kanban, v.id, e.target.value);
                  setRenomeando(null);
                }}
                onKeyDown={(e) => {
                  if (e.key === "Enter") e.currentTarget.blur();
                  else if (e.key === "Escape") setRenomeando(null);
                }}
                className={controle}
              />
            ) : (
              <button
                key={v.id}
                ref={(el) => {
                  if (el) abas.current.set(v.id, el);
                  else abas.current.delete(v.id);
                }}
                type="button"
                role="tab"
                id={painel ? idDaAba(painel, v.id) : undefined}
                aria-controls={painel && v.id === atual.id ? painel : undefined}
                tabIndex={v.id === atual.id ? 0 : -1}
                data-testid="visao"
                aria-selected={v.id === atual.id}
                onClick={() => escolher(v.id)}
                className={`${botao} ${v.id === atual.id ? "bg-accent font-medium text-foreground" : "text-muted-foreground"}`}
              >
                {nome(v)}
              </button>
            ),
          )}
        </div>
        <MenuRoot>
          <MenuTrigger asChild>
            <button type="button" aria-label={t("boards.views.new")} data-testid="nova-visao" className={botao}>
              <Plus className="h-4 w-4" aria-hidden />
            </button>
          </MenuTrigger>
          <MenuContent align="start">
            {TIPOS_DE_VISAO.map((tipo) => (
              <MenuItem key={tipo} onSelect={() => escolher(criarVisao(kanban, t(`boards.views.types.${tipo}`), tipo))}>
                {t(`boards.views.types.${tipo}`)}
              </MenuItem>
            ))}
          </MenuContent>
        </MenuRoot>
        <MenuRoot>
          <MenuTrigger asChild>
            <button type="button" aria-label={t("boards.views.menu", { name: nome(atual) })} className={botao}>
              <MoreHorizontal className="h-4 w-4" aria-hidden />
            </button>
          </MenuTrigger>
          <MenuContent align="start">
            <MenuItem onSelect={() => setRenomeando(atual.id)}>{t("boards.views.rename")}</MenuItem>
            <MenuItem onSelect={() => escolher(duplicarVisao(kanban, atual.id, t("boards.views.copyOf", { name: nome(atual) })) ?? atual.id)}>{t("boards.views.duplicate")}</MenuItem>
            {visoes.length > 1 && (
              <MenuItem
                onSelect={() => {
                  if (apagarVisao(kanban, atual.id)) escolher(visoes.find((v) => v.id !== atual.id)!.id);
                }}
              >
                {t("boards.views.delete")}
              </MenuItem>
            )}
          </MenuContent>
        </MenuRoot>
      </div>
      <button type="button" data-testid="abrir-propriedades" onClick={() => setPropriedades(true)} className={`${botao} flex items-center gap-1 text-muted-foreground`}>
        <SlidersHorizontal className="h-4 w-4" aria-hidden />
        {t("boards.props.title")}
      </button>
      <button
        type="button"
        data-testid="abrir-condicoes"
        aria-expanded={condicoes}
        onClick={() => setCondicoes(!condicoes)}
        className={`${botao} ${atual.condicoes.length > 0 ? "text-foreground" : "text-muted-foreground"}`}
      >
        {t("boards.views.conditions", { count: atual.condicoes.length })}
      </button>
      {propriedades && <DialogoDePropriedades kanban={kanban} propriedades={leitor.props} fechar={() => setPropriedades(false)} />}
      <div className="ml-auto flex flex-wrap items-center gap-2">
        {(atual.tipo === "tabela" || atual.tipo === "linhaDoTempo") && (
          <>
            {escolha(t("boards.views.sortBy"), atual.ordenar, campos, (v) => definirNaVisao(kanban, atual.id, "ordenar", v))}
            {atual.ordenar && (
              <label className="flex items-center gap-1 text-xs text-muted-foreground">
                <input type="checkbox" checked={atual.desc} onChange={(e) => definirNaVisao(kanban, atual.id, "desc", e.target.checked || null)} className="accent-primary" />
                {t("boards.views.desc")}
              </label>
            )}
          </>
        )}
        {atual.tipo === "tabela" && escolha(t("boards.views.groupBy"), atual.agrupar, campos.filter((c) => c !== "titulo"), (v) => definirNaVisao(kanban, atual.id, "agrupar", v))}
        {(atual.tipo === "linhaDoTempo" || atual.tipo === "calendario") && escolha(t("boards.views.dateField"), atual.data ?? "prazo", datas, (v) => definirNaVisao(kanban, atual.id, "data", v), false)}
        {(atual.tipo === "linhaDoTempo" || atual.tipo === "calendario") && (
          <select value={atual.escala} aria-label={t("boards.views.scale")} onChange={(e) => definirNaVisao(kanban, atual.id, "escala", e.target.value)} className={controle}>
            {(["semana", "mes", "trimestre"] as const).map((x) => (
              <option key={x} value={x}>
                {t(`boards.views.scales.${x}`)}
              </option>
            ))}
          </select>
        )}
        {atual.tipo === "grafico" && (
          <>
            {escolha(t("boards.views.chartBy"), atual.por ?? "status", campos.filter((c) => c !== "titulo"), (v) => definirNaVisao(kanban, atual.id, "por", v), false)}
            <select value={atual.grafico} aria-label={t("boards.views.chartKind")} onChange={(e) => definirNaVisao(kanban, atual.id, "grafico", e.target.value)} className={controle}>
              <option value="rosca">{t("boards.views.donut")}</option>
              <option value="barras">{t("boards.views.bars")}</option>
            </select>
          </>
        )}
      </div>
      {condicoes && (
        <div className="flex w-full flex-col gap-2 rounded-md border border-border p-2" data-testid="condicoes">
          {atual.condicoes.map((c) => {
            const tipo = leitor.tipo(c.campo);
            return (
              <div key={c.id} className="flex flex-wrap items-center gap-2" data-testid="condicao">
                <select value={c.campo} aria-label={t("boards.views.field")} onChange={(e) => editarCondicao(kanban, atual.id, c.id, { campo: e.target.value })} className={controle}>
                  {campos.map((x) => (
                    <option key={x} value={x}>
                      {nomeDoCampo(x)}
                    </option>
                  ))}
                </select>
                <select value={c.op} aria-label={t("boards.views.operator")} onChange={(e) => editarCondicao(kanban, atual.id, c.id, { op: e.target.value })} className={controle}>
                  {operadoresDe(tipo ?? "texto").map((op) => (
                    <option key={op} value={op}>
                      {t(`boards.views.ops.${op as "e"}`)}
                    </option>
                  ))}
                </select>
                {!SEM_VALOR.has(c.op) && (
                  <input
                    key={`${c.id}:${c.op}`}
                    defaultValue={c.valor}
                    aria-label={t("boards.views.value")}
                    onChange={(e) => editarCondicao(kanban, atual.id, c.id, { valor: e.target.value })}
                    className={controle}
                  />
                )}
                <button type="button" className={botao} onClick={() => removerCondicao(kanban, atual.id, c.id)}>
                  {t("boards.views.removeCondition")}
                </button>
              </div>
            );
          })}
          <div className="flex flex-wrap gap-2">
            <button type="button" data-testid="nova-condicao" className={botao} onClick={() => adicionarCondicao(kanban, atual.id, "titulo")}>
              {t("boards.views.addCondition")}
            </button>
            {atual.condicoes.length > 0 && (
              <button type="button" className={botao} onClick={() => removerCondicao(kanban, atual.id, "todas")}>
                {t("boards.views.removeAll")}
              </button>
            )}
          </div>
          {atual.tipo === "tabela" && (
            <div className="flex flex-wrap items-center gap-x-3 gap-y-1 border-t border-border pt-2 text-sm">
              <span className="text-xs text-muted-foreground">{t("boards.views.columns")}</span>
              {campos
                .filter((x) => x !== "titulo")
                .map((x) => {
                  const visivel = atual.colunas.some((c) => c.campo === x);
                  return (
                    <span key={x} className="flex items-center gap-0.5">
                      <label className="flex items-center gap-1">
                        <input type="checkbox" checked={visivel} onChange={() => alternarColuna(kanban, atual.id, x)} className="accent-primary" />
                        {nomeDoCampo(x)}
                      </label>
                      {visivel && (
                        <>
                          <button type="button" className={botao} aria-label={t("boards.views.columnLeft", { name: nomeDoCampo(x) })} onClick={() => moverColunaDaTabela(kanban, atual.id, x, -1)}>
                            ‹
                          </button>
                          <button type="button" className={botao} aria-label={t("boards.views.columnRight", { name: nomeDoCampo(x) })} onClick={() => moverColunaDaTabela(kanban, atual.id, x, 1)}>
                            ›
                          </button>
                        </>
                      )}
                    </span>
                  );
                })}
            </div>
          )}
        </div>
      )}
    </div>
  );
}

type Linha = { grupo: Grupo } | { cartao: Cartao } | { novoEm: Grupo };

/** The view's cards drawn as its type asks; `abrir` opens a card's panel. */
export function VistaDoKanban({
  idDoPainel,
  kanban,
  visao,
  cartoes,
  abrir,
  atribuiu,
  hoje,
  pessoas = [],
}: {
  /** The id the views bar's tabs point to. */
  idDoPainel?: string;
  kanban: Kanban;
  visao: Visao;
  cartoes: Cartao[];
  abrir: (id: string) => void;
  atribuiu: (cartaoId: string, emails: string[]) => void;
  hoje: string;
  /** The board's people: groups of a person field, named. */
  pessoas?: Pessoa[];
}) {
  const leitor = useMemo(() => new Leitor(kanban), [kanban, cartoes]); // eslint-disable-line react-hooks/exhaustive-deps
  return (
    <div id={idDoPainel} role="tabpanel" aria-labelledby={idDoPainel ? idDaAba(idDoPainel, visao.id) : undefined} className="flex min-h-0 flex-1 flex-col">
      {visao.tipo === "tabela" ? (
        <Tabela kanban={kanban} leitor={leitor} visao={visao} cartoes={cartoes} abrir={abrir} atribuiu={atribuiu} pessoas={pessoas} />
      ) : visao.tipo === "grafico" ? (
        <Grafico leitor={leitor} visao={visao} cartoes={cartoes} pessoas={pessoas} />
      ) : visao.tipo === "calendario" ? (
        <Calendario leitor={leitor} visao={visao} cartoes={cartoes} abrir={abrir} hoje={hoje} />
      ) : (
        <LinhaDoTempo leitor={leitor} visao={visao} cartoes={cartoes} abrir={abrir} hoje={hoje} />
      )}
    </div>
  );
}

function Tabela({
  kanban,
  leitor,
  visao,
  cartoes,
  abrir,
  atribuiu,
  pessoas,
}: {
  kanban: Kanban;
  leitor: Leitor;
  visao: Visao;
  cartoes: Cartao[];
  abrir: (id: string) => void;
  atribuiu: (cartaoId: string, emails: string[]) => void;
  pessoas: Pessoa[];
}) {
  const { t } = useTranslation();
  const nomeDoCampo = useNomeDoCampo(leitor);
  const [novo, setNovo] = useState<{ grupo: string; texto: string } | null>(null);
  const colunas = ["titulo", ...visao.colunas.map((c) => c.campo).filter((c) => c !== "titulo" && leitor.tipo(c) !== null)];
  const raias = useMemo(() => new Map(kanban.raias().map((r) => [r.id, r.titulo])), [kanban, cartoes]); // eslint-disable-line react-hooks/exhaustive-deps
  const etiquetas = useMemo(() => new Map(kanban.listaDeEtiquetas().map((e) => [e.id, e.nome])), [kanban, cartoes]); // eslint-disable-line react-hooks/exhaustive-deps
  const linhas = useMemo<Linha[]>(() => {
    const grupos = agruparComPessoas(leitor, ordenar(leitor, cartoes, visao.ordenar, visao.desc), visao.agrupar, pessoas);
    const agrupado = visao.agrupar !== null && leitor.tipo(visao.agrupar) !== null;
    return grupos.flatMap<Linha>((g) => [...(agrupado ? [{ grupo: g }] : []), ...g.cartoes.map((c) => ({ cartao: c })), { novoEm: g }]);
  }, [leitor, cartoes, visao.ordenar, visao.desc, visao.agrupar, pessoas]);
  const valor = (c: Cartao, campo: string): string => {
    const vs = leitor.exibidos(c, campo);
    if (campo === "status") return vs.map((v) => raias.get(v) ?? "").join(", ");
    if (campo === "etiquetas") return vs.map((v) => etiquetas.get(v) ?? "").join(", ");
    const p = leitor.props.find((x) => x.id === campo);
    if (p && (p.tipo === "selecao" || p.tipo === "multi")) return vs.map((v) => p.opcoes.find((o) => o.id === v)?.nome ?? "").join(", ");
    if (campo === "feito" || p?.tipo === "caixa") return vs.length ? "✓" : "";
    return vs.join(", ");
  };
  const nomeDoGrupo = (g: Grupo) =>
    g.vazio ? t("boards.views.emptyGroup") : visao.agrupar === "feito" || leitor.tipo(visao.agrupar ?? "") === "caixa" ? t(g.valor ? "boards.views.yes" : "boards.views.no") : g.nome || t("boards.views.emptyGroup");
  const grade = { gridTemplateColumns: `minmax(14rem,2fr) repeat(${colunas.length - 1}, minmax(8rem,1fr))` };
  const criar = (g: Grupo) => {
    const r = novo ? criarNoGrupo(kanban, visao.agrupar, g, novo.texto) : null;
    if (r && r.atribuidos.length > 0) atribuiu(r.id, r.atribuidos);
    setNovo(null);
  };
  const linha = (i: number): ReactNode => {
    const l = linhas[i];
    if ("grupo" in l)
      return (
        <div className="flex h-full items-center gap-2 border-b border-border bg-muted/40 px-3 text-sm font-medium" data-testid="grupo">
          <span aria-hidden className="h-2 w-2 rounded-full" style={{ background: temaEscuro() ? TONS[l.grupo.cor].escuro : TONS[l.grupo.cor].claro }} />
          {nomeDoGrupo(l.grupo)}
          <span className="text-xs text-muted-foreground tabular-nums">{l.grupo.cartoes.length}</span>
        </div>
      );
    if ("novoEm" in l) {
      const chave = l.novoEm.vazio ? "" : l.novoEm.valor;
      return novo?.grupo === chave ? (
        <input
          autoFocus
          data-testid="novo-na-tabela"
          value={novo.texto}
          placeholder={t("boards.kanban.cardPlaceholder")}
          aria-label={t("boards.kanban.cardPlaceholder")}
          onChange={(e) => setNovo({ grupo: chave, texto: e.target.value })}
          onBlur={() => criar(l.novoEm)}
          onKeyDown={(e) => {
            if (e.key === "Enter") criar(l.novoEm);
            else if (e.key === "Escape") setNovo(null);
          }}
          className={`${controle} m-1 h-[28px] w-80`}
        />
      ) : (
        <button type="button" data-testid="adicionar-na-tabela" onClick={() => setNovo({ grupo: chave, texto: "" })} className={`${botao} flex h-full items-center gap-1 text-muted-foreground`}>
          <Plus className="h-3.5 w-3.5" aria-hidden />
          {t("boards.kanban.addCard")}
        </button>
      );
    }
    const c = l.cartao;
    return (
      <div
        role="row"
        tabIndex={0}
        data-testid="linha-da-tabela"
        data-id={c.id}
        onClick={() => abrir(c.id)}
        onKeyDown={(e) => {
          if (e.key === "Enter") abrir(c.id);
        }}
        style={grade}
        className="grid h-full cursor-pointer items-center border-b border-border text-sm outline-none hover:bg-accent/40 focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-ring"
      >
        {colunas.map((campo) => (
          <span role="cell" key={campo} className={`truncate px-3 ${campo === "titulo" && c.feito ? "text-muted-foreground line-through" : ""}`}>
            {campo === "titulo" ? c.texto : valor(c, campo)}
          </span>
        ))}
      </div>
    );
  };
  return (
    <div role="table" aria-label={visao.nome || t("boards.views.types.tabela")} className="flex min-h-0 flex-1 flex-col overflow-x-auto" data-testid="tabela">
      <div role="row" style={grade} className="grid border-b border-border bg-card text-xs font-medium text-muted-foreground">
        {colunas.map((c) => (
          <span role="columnheader" key={c} className="truncate px-3 py-2">
            {nomeDoCampo(c)}
          </span>
        ))}
      </div>
      {cartoes.length === 0 && <p className="p-4 text-sm text-muted-foreground">{t("boards.kanban.noMatches")}</p>}
      <VirtualList count={linhas.length} rowHeight={ALTURA_DA_LINHA} renderRow={(i) => <div key={i} style={{ height: ALTURA_DA_LINHA }}>{linha(i)}</div>} className="min-h-0 flex-1" />
    </div>
  );
}

function Grafico({ leitor, visao, cartoes, pessoas }: { leitor: Leitor; visao: Visao; cartoes: Cartao[]; pessoas: Pessoa[] }) {
  const { t } = useTranslation();
  const por = visao.por && leitor.tipo(visao.por) !== null ? visao.por : "status";
  const grupos = useMemo(() => agruparComPessoas(leitor, cartoes, por, pessoas).filter((g) => g.cartoes.length > 0), [leitor, cartoes, por, pessoas]);
  const total = grupos.reduce((s, g) => s + g.cartoes.length, 0);
  const tom = (g: Grupo) => (temaEscuro() ? TONS[g.cor].escuro : TONS[g.cor].claro);
  const nome = (g: Grupo) => (g.vazio ? t("boards.views.emptyGroup") : leitor.tipo(por) === "caixa" ? t(g.valor ? "boards.views.yes" : "boards.views.no") : g.nome || g.valor);
  let acumulado = 0;
  const fatias = grupos.map((g) => {
    const de = (acumulado / Math.max(1, total)) * 360;
    acumulado += g.cartoes.length;
    return `${tom(g)} ${de}deg ${(acumulado / Math.max(1, total)) * 360}deg`;
  });
  const maior = Math.max(1, ...grupos.map((g) => g.cartoes.length));
  return (
    <div className="flex min-h-0 flex-1 flex-wrap items-start gap-8 overflow-y-auto p-6" data-testid="grafico" data-tipo={visao.grafico}>
      {total === 0 && <p className="text-sm text-muted-foreground">{t("boards.kanban.noMatches")}</p>}
      {total > 0 && visao.grafico === "rosca" && (
        <div role="img" aria-label={grupos.map((g) => `${nome(g)}: ${g.cartoes.length}`).join(", ")} className="relative h-48 w-48 rounded-full" style={{ background: `conic-gradient(${fatias.join(", ")})` }}>
          <div className="absolute inset-10 flex items-center justify-center rounded-full bg-background text-2xl font-semibold tabular-nums">{total}</div>
        </div>
      )}
      <ul className="flex min-w-[16rem] flex-1 flex-col gap-2">
        {grupos.map((g) => (
          <li key={g.valor || "vazio"} className="flex items-center gap-2 text-sm" data-testid="fatia">
            <span aria-hidden className="h-3 w-3 shrink-0 rounded-sm" style={{ background: tom(g) }} />
            <span className="w-40 truncate">{nome(g)}</span>
            {visao.grafico === "barras" && <span aria-hidden className="h-3 rounded-sm" style={{ width: `${(g.cartoes.length / maior) * 60}%`, background: tom(g) }} />}
            <span className="tabular-nums text-muted-foreground">{g.cartoes.length}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}

