// One card at a time: done and title, the identifier (copied on click), the column, people,
// labels, due date, property values, the description (shared rich text), attachments, the
// checklist and the comments; beside them the "Add to card" column. Assigning someone and
// mentioning someone new in a comment tell them through the board's notices.
import * as Popover from "@radix-ui/react-popover";
import { CalendarDays, Check, Paperclip, Tag, Trash2, Users } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type InputHTMLAttributes, type KeyboardEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { Awareness } from "y-protocols/awareness";
import type * as Y from "yjs";
import { ImageError, imageName, newImageId, prepareImage, type ImageCodec } from "../../noteEditor/images";
import { Modal } from "../../ui/Modal";
import { Avatar } from "../Avatares";
import type { AvisoParaEnviar } from "../servidor";
import { CaixaDeComentario } from "./CommentBox";
import { DescricaoDoCartao } from "./CardDescription";
import { TONS, type Cartao, type Etiqueta, type Kanban, type Pessoa } from "./document";
import { mencoesDe, nomeSugerido, pedacosDoComentario } from "./mentions";
import { identificadorDoCartao } from "./identifiers";
import { pessoasOferecidas } from "./people";
import { ValoresNoPainel } from "./PropertyEditors";
import { Leitor } from "./views";

/** How long "Copied" stays after the identifier is copied. */
export const COPIADO_MS = 1500;

export interface ContextoDoPainel {
  eu: Pessoa;
  /** The board's people, who can be assigned and mentioned. */
  pessoas: Pessoa[];
  avisar: (aviso: AvisoParaEnviar) => void;
  copiar: (texto: string) => Promise<void> | void;
  agora?: () => number;
  /** Stores a prepared image (a data URL) in the kanban's file store; answers an error code on failure. */
  guardarArquivo?: (arquivoId: string, dataUrl: string) => Promise<string | null>;
  /** How images are read and re-encoded before they go (the window's canvas unless a test gives one). */
  codec?: ImageCodec;
  /** A stored file as a data URL (null when missing). */
  lerArquivo?: (arquivoId: string) => Promise<string | null>;
  /** Deletes files of the kanban's file store (failures only logged). */
  apagarArquivos?: (ids: string[]) => void;
  /** The live document's presence: other people's cursors in the description. */
  awareness?: Awareness | null;
}

/** Deletes a card and its attachments' files. */
export function apagarCartaoEArquivos(kanban: Kanban, cartaoId: string, contexto?: Pick<ContextoDoPainel, "apagarArquivos">): void {
  const anexos = kanban.apagarCartao(cartaoId);
  if (anexos.length > 0) contexto?.apagarArquivos?.(anexos);
}

const trecho = (texto: string) => (texto.length > 140 ? `${texto.slice(0, 139)}…` : texto);
const campo = "rounded-md border border-border bg-background px-2 py-1 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring";
const botao = "rounded-md px-2 py-1 text-sm hover:bg-accent focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring";

/** Assigns or unassigns; only assigning someone else tells them. */
export function alternarResponsavelAvisando(kanban: Kanban, cartao: Cartao, email: string, contexto: ContextoDoPainel): void {
  const atribuindo = !cartao.responsaveis.includes(email.toLowerCase());
  kanban.alternarResponsavel(cartao.id, email);
  if (atribuindo && email.toLowerCase() !== contexto.eu.email.toLowerCase())
    contexto.avisar({ kind: "assigned", cardId: cartao.id, cardTitle: cartao.texto, para: [email.toLowerCase()] });
}

/** Sends a comment; its mentions (other than the author) are told. */
export function comentarAvisando(kanban: Kanban, cartao: Cartao, texto: string, contexto: ContextoDoPainel): string | null {
  const mencoes = mencoesDe(texto, contexto.pessoas.map((p) => ({ email: p.email, nome: nomeSugerido(p) })));
  const id = kanban.adicionarComentario(cartao.id, { autor: contexto.eu.email, nome: contexto.eu.nome, texto, mencoes, em: (contexto.agora ?? Date.now)() });
  const para = mencoes.map((m) => m.email).filter((e) => e !== contexto.eu.email.toLowerCase());
  if (id && para.length > 0) contexto.avisar({ kind: "mention", cardId: cartao.id, cardTitle: cartao.texto, commentId: id, snippet: trecho(texto.trim()), para });
  return id;
}

/** Edits a comment; only the people mentioned now and not before are told. */
export function editarComentarioAvisando(kanban: Kanban, cartao: Cartao, comentarioId: string, texto: string, contexto: ContextoDoPainel): void {
  const mencoes = mencoesDe(texto, contexto.pessoas.map((p) => ({ email: p.email, nome: nomeSugerido(p) })));
  const novos = kanban.editarComentario(cartao.id, comentarioId, texto, mencoes, (contexto.agora ?? Date.now)());
  const para = novos.filter((e) => e !== contexto.eu.email.toLowerCase());
  if (para.length > 0) contexto.avisar({ kind: "mention", cardId: cartao.id, cardTitle: cartao.texto, commentId: comentarioId, snippet: trecho(texto.trim()), para });
}

const temaEscuro = () => typeof document !== "undefined" && document.documentElement.classList.contains("dark");
/** A label or column colour as the current theme shows it. */
export const tomDa = (cor: Etiqueta["cor"]) => (temaEscuro() ? TONS[cor].escuro : TONS[cor].claro);

/** One entry of the "Add to card" column: a button, and the popover it opens when it has one. */
function EntradaDoLado({ icone, texto, testId, parada, children }: { icone: ReactNode; texto: string; testId: string; parada: Parada; children: ReactNode }) {
  return (
    <Popover.Root>
      <Popover.Trigger asChild>
        <button type="button" data-testid={testId} data-lado="" {...parada} className={`${botaoDoLado} w-full`}>
          {icone}
          {texto}
        </button>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content
          side="left"
          align="start"
          sideOffset={6}
          aria-label={texto}
          className="z-50 flex max-h-72 w-64 flex-col gap-1 overflow-y-auto rounded-lg border border-border bg-popover p-3 text-sm text-popover-foreground shadow-lg"
        >
          <p className="mb-1 font-medium">{texto}</p>
          {children}
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}

const botaoDoLado =
  "flex items-center gap-2 rounded-md bg-muted px-2 py-1.5 text-left text-sm hover:bg-accent focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring";

/** Whether a button of the column is its Tab stop, and how it becomes it. */
type Parada = { tabIndex: number; onFocus: () => void };

/** Up, Down, Home and End move between the column's buttons. */
function moverNaColuna(e: KeyboardEvent<HTMLElement>) {
  const botoes = [...e.currentTarget.querySelectorAll<HTMLElement>("[data-lado]")];
  const i = botoes.indexOf(document.activeElement as HTMLElement);
  if (i < 0) return;
  const j = { ArrowDown: i + 1, ArrowUp: i - 1, Home: 0, End: botoes.length - 1 }[e.key];
  if (j === undefined) return;
  e.preventDefault();
  botoes[(j + botoes.length) % botoes.length].focus();
}

/**
 * The "Add to card" column: members, labels, due date, attachments, and deleting the card with
 * a second click. One stop for Tab; the arrow keys move inside it.
 */
function AdicionarAoCartao({
  kanban,
  cartao,
  pessoas,
  etiquetas,
  contexto,
  escolherArquivos,
}: {
  kanban: Kanban;
  cartao: Cartao;
  pessoas: Pessoa[];
  etiquetas: Etiqueta[];
  contexto: ContextoDoPainel;
  escolherArquivos: (() => void) | null;
}) {
  const { t } = useTranslation();
  const [apagando, setApagando] = useState(false);
  // Tab enters the column at the button last used there (the first one at first).
  const [ativo, setAtivo] = useState("membros");
  const parada = (nome: string): Parada => ({ tabIndex: nome === ativo ? 0 : -1, onFocus: () => setAtivo(nome) });
  return (
    <aside aria-labelledby="adicionar-ao-cartao" className="flex w-44 shrink-0 flex-col gap-2" data-testid="adicionar-ao-cartao">
      <h3 id="adicionar-ao-cartao" className="text-xs font-medium uppercase tracking-wide text-muted-foreground">
        {t("boards.card.addToCard")}
      </h3>
      <div role="toolbar" aria-orientation="vertical" aria-labelledby="adicionar-ao-cartao" onKeyDown={moverNaColuna} className="flex flex-col gap-1.5">
        <EntradaDoLado testId="lado-membros" parada={parada("membros")} icone={<Users className="h-4 w-4" aria-hidden />} texto={t("boards.card.members")}>
          {pessoas.length === 0 && <p className="text-muted-foreground">{t("boards.card.noPeople")}</p>}
          {pessoas.map((p) => (
            <label key={p.email} className="flex items-center gap-2 rounded px-1 py-0.5 hover:bg-accent">
              <input
                type="checkbox"
                data-testid="responsavel-no-painel"
                checked={cartao.responsaveis.includes(p.email)}
                onChange={() => alternarResponsavelAvisando(kanban, cartao, p.email, contexto)}
                className="accent-primary"
              />
              <Avatar membro={{ email: p.email, name: p.nome || null }} tamanho={18} />
              <span className="min-w-0 truncate">{nomeSugerido(p)}</span>
            </label>
          ))}
        </EntradaDoLado>
        <EntradaDoLado testId="lado-etiquetas" parada={parada("etiquetas")} icone={<Tag className="h-4 w-4" aria-hidden />} texto={t("boards.card.labels")}>
          {etiquetas.length === 0 && <p className="text-muted-foreground">{t("boards.card.noLabels")}</p>}
          {etiquetas.map((e) => (
            <label key={e.id} className="flex items-center gap-2 rounded px-1 py-0.5 hover:bg-accent">
              <input type="checkbox" data-testid="etiqueta-no-painel" checked={cartao.etiquetas.includes(e.id)} onChange={() => kanban.alternarEtiqueta(cartao.id, e.id)} className="accent-primary" />
              <span aria-hidden className="h-2.5 w-2.5 rounded-full" style={{ background: tomDa(e.cor) }} />
              {e.nome || e.cor}
            </label>
          ))}
        </EntradaDoLado>
        <EntradaDoLado testId="lado-prazo" parada={parada("prazo")} icone={<CalendarDays className="h-4 w-4" aria-hidden />} texto={t("boards.card.dueDate")}>
          <input
            type="date"
            data-testid="prazo-do-cartao"
            aria-label={t("boards.card.dueDate")}
            value={cartao.prazo ?? ""}
            onChange={(e) => kanban.definirPrazo(cartao.id, e.target.value || null)}
            className={campo}
          />
          {cartao.prazo && (
            <button type="button" className={`${botao} self-start text-muted-foreground`} onClick={() => kanban.definirPrazo(cartao.id, null)}>
              {t("boards.card.clearDue")}
            </button>
          )}
        </EntradaDoLado>
        {escolherArquivos && (
          <button type="button" data-lado="" data-testid="lado-anexo" {...parada("anexo")} onClick={escolherArquivos} className={botaoDoLado}>
            <Paperclip className="h-4 w-4" aria-hidden />
            {t("boards.card.attachment")}
          </button>
        )}
        <button
          type="button"
          data-lado=""
          data-testid="apagar-cartao"
          {...parada("apagar")}
          onClick={() => {
            if (apagando) apagarCartaoEArquivos(kanban, cartao.id, contexto);
            else setApagando(true);
          }}
          onBlur={() => setApagando(false)}
          className={`${botaoDoLado} mt-2 ${apagando ? "bg-red-600 text-white hover:bg-red-700" : "text-red-700 dark:text-red-300"}`}
        >
          {apagando ? <Check className="h-4 w-4 shrink-0" aria-hidden /> : <Trash2 className="h-4 w-4 shrink-0" aria-hidden />}
          {t(apagando ? "boards.card.confirmDeleteCard" : "boards.kanban.deleteCard")}
        </button>
      </div>
    </aside>
  );
}

/**
 * A text field that saves what it holds, trimmed, when it is changed and not empty: on Enter or
 * when left; Esc gives the saved text back. Either way `aoSair` follows.
 */
function CampoQueGrava({
  valor,
  gravar,
  aoSair,
  ...resto
}: { valor: string; gravar: (limpo: string) => void; aoSair?: () => void } & Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange" | "onBlur" | "onKeyDown">) {
  const [texto, setTexto] = useState(valor);
  useEffect(() => setTexto(valor), [valor]);
  const terminado = useRef(false);
  const terminar = (gravando: boolean) => {
    const limpo = texto.trim();
    if (gravando && limpo && limpo !== valor) gravar(limpo);
    else setTexto(valor);
    aoSair?.();
  };
  return (
    <input
      {...resto}
      data-esc-proprio=""
      value={texto}
      onChange={(e) => setTexto(e.target.value)}
      onBlur={() => {
        if (terminado.current) terminado.current = false;
        else terminar(true);
      }}
      onKeyDown={(e) => {
        if (e.key !== "Enter" && e.key !== "Escape") return;
        e.preventDefault();
        e.stopPropagation();
        terminar(e.key === "Enter");
        // Leaving the field blurs it at once: that blur is already handled.
        terminado.current = true;
        e.currentTarget.blur();
        terminado.current = false;
      }}
    />
  );
}

/** A checklist item's text; a click (or Enter) edits it in place. */
function TextoDoItem({ texto, feito, editar }: { texto: string; feito: boolean; editar: (texto: string) => void }) {
  const { t } = useTranslation();
  const [editando, setEditando] = useState(false);
  if (!editando)
    return (
      <button
        type="button"
        data-testid="texto-do-item"
        aria-label={t("boards.card.editItem", { name: texto })}
        onClick={() => setEditando(true)}
        className={`min-w-0 flex-1 rounded px-1 text-left hover:bg-accent focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring ${feito ? "text-muted-foreground line-through" : ""}`}
      >
        {texto}
      </button>
    );
  return (
    <CampoQueGrava
      autoFocus
      data-testid="editar-item"
      valor={texto}
      gravar={editar}
      aoSair={() => setEditando(false)}
      aria-label={t("boards.card.editItem", { name: texto })}
      className={`${campo} min-w-0 flex-1`}
    />
  );
}

export function PainelDoCartao({
  kanban,
  cartaoId,
  prefixo,
  revisao,
  contexto,
  fechar,
}: {
  kanban: Kanban;
  cartaoId: string;
  prefixo: string;
  revisao: number;
  contexto: ContextoDoPainel;
  fechar: () => void;
}) {
  const { t } = useTranslation();
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const cartao = useMemo(() => kanban.cartao(cartaoId), [kanban, cartaoId, revisao]);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const raias = useMemo(() => kanban.raias(), [kanban, revisao]);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const etiquetas = useMemo(() => kanban.listaDeEtiquetas(), [kanban, revisao]);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const leitor = useMemo(() => new Leitor(kanban), [kanban, revisao]);
  const [copiado, setCopiado] = useState(false);
  const [novoItem, setNovoItem] = useState("");
  const [comentario, setComentario] = useState("");
  const [editando, setEditando] = useState<{ id: string; texto: string } | null>(null);
  const [apagandoComentario, setApagandoComentario] = useState<string | null>(null);
  const [enviando, setEnviando] = useState(0);
  const [erroDeAnexo, setErroDeAnexo] = useState<string | null>(null);
  const escolher = useRef<HTMLInputElement>(null);
  // The description's shared text, created on first use (never while drawing).
  const [descricao, setDescricao] = useState<Y.Text | null>(null);
  useEffect(() => {
    if (cartao) setDescricao(kanban.descricao(cartaoId));
  }, [kanban, cartaoId, cartao]);

  // The panel closes when its card disappears (deleted here or by someone else).
  useEffect(() => {
    if (!cartao) fechar();
  }, [cartao, fechar]);
  useEffect(() => {
    if (!copiado) return;
    const id = setTimeout(() => setCopiado(false), COPIADO_MS);
    return () => clearTimeout(id);
  }, [copiado]);
  if (!cartao) return null;

  const identificador = prefixo ? identificadorDoCartao(prefixo, cartao.numero) : null;
  const pessoas = pessoasOferecidas(contexto.pessoas, cartao.responsaveis);
  const nomeDe = new Map(pessoas.map((p) => [p.email, nomeSugerido(p)]));
  const suas = etiquetas.filter((e) => cartao.etiquetas.includes(e.id));
  const feitos = cartao.checklist.filter((i) => i.feito).length;
  // Each file is prepared as an image (refused when it is none or too large), stored, then listed.
  const anexar = async (arquivos: File[]) => {
    const guardar = contexto.guardarArquivo;
    if (!guardar) return;
    setErroDeAnexo(null);
    for (const arquivo of arquivos) {
      const id = newImageId();
      setEnviando((n) => n + 1);
      try {
        const pronto = await prepareImage(arquivo, contexto.codec);
        const erro = await guardar(id, pronto.dataUrl);
        const em = (contexto.agora ?? Date.now)();
        if (erro) setErroDeAnexo(erro);
        else kanban.adicionarAnexo(cartao.id, { id, nome: imageName(arquivo.name, arquivo.type, new Date(em)), tipo: pronto.mimeType, em, autor: contexto.eu.email });
      } catch (e) {
        if (!(e instanceof ImageError)) console.warn("[boards] anexo não preparado:", e);
        setErroDeAnexo(e instanceof ImageError ? e.code : "falhou");
      } finally {
        setEnviando((n) => n - 1);
      }
    }
  };
  const rotulo = "text-xs font-medium text-muted-foreground";

  return (
    <Modal
      open
      onOpenChange={(aberto) => !aberto && fechar()}
      title={t("boards.card.title")}
      closeLabel={t("boards.card.close")}
      testId="painel-do-cartao"
      width="56rem"
      // A field that gives Esc a meaning of its own (restoring, giving up, closing a list) keeps the panel open.
      onEscapeKeyDown={(e) => (e.target as HTMLElement | null)?.closest?.("[data-esc-proprio]") && e.preventDefault()}
    >
      <div
        className="mt-3 flex min-h-0 flex-col gap-4 overflow-y-auto pr-1"
        onPaste={(e) => {
          // A pasted screenshot becomes an attachment when no text came with it.
          if (e.clipboardData.getData("text/plain")) return;
          const imagens = [...e.clipboardData.files].filter((f) => f.type.startsWith("image/"));
          if (imagens.length > 0) {
            e.preventDefault();
            void anexar(imagens);
          }
        }}
        onDragOver={(e) => e.dataTransfer.types.includes("Files") && e.preventDefault()}
        onDrop={(e) => {
          if (e.dataTransfer.files.length === 0) return;
          e.preventDefault();
          void anexar([...e.dataTransfer.files]);
        }}
      >
        <div className="flex items-center gap-2">
          <input
            type="checkbox"
            checked={cartao.feito}
            onChange={() => kanban.alternarFeito(cartao.id)}
            aria-label={t(cartao.feito ? "boards.kanban.markNotDone" : "boards.kanban.markDone", { name: cartao.texto })}
            className="h-4 w-4 accent-primary"
          />
          <CampoQueGrava
            data-testid="titulo-no-painel"
            valor={cartao.texto}
            gravar={(limpo) => kanban.definirTitulo(cartao.id, limpo)}
            aria-label={t("boards.kanban.cardPlaceholder")}
            className={`${campo} min-w-0 flex-1 font-semibold`}
          />
          {identificador && (
            <button
              type="button"
              data-testid="copiar-identificador"
              onClick={() => {
                void Promise.resolve(contexto.copiar(identificador)).then(() => setCopiado(true));
              }}
              className={`${botao} font-mono text-xs text-muted-foreground`}
            >
              {copiado ? t("boards.card.copied") : identificador}
            </button>
          )}
        </div>

        <div className="flex items-start gap-6">
          <div className="flex min-w-0 flex-1 flex-col gap-4">
            <div className="flex flex-wrap items-start gap-x-6 gap-y-3 text-sm">
              <div className="flex flex-col gap-1">
                <label htmlFor="coluna-do-cartao" className={rotulo}>
                  {t("boards.card.column")}
                </label>
                <select
                  id="coluna-do-cartao"
                  value={cartao.coluna}
                  onChange={(e) => kanban.moverCartao(cartao.id, e.target.value, Number.MAX_SAFE_INTEGER)}
                  className={campo}
                >
                  {raias.map((r) => (
                    <option key={r.id} value={r.id}>
                      {r.titulo}
                    </option>
                  ))}
                </select>
              </div>
              {cartao.responsaveis.length > 0 && (
                <div className="flex flex-col gap-1" data-testid="responsaveis-no-painel">
                  <span className={rotulo}>{t("boards.card.assignees")}</span>
                  <ul className="flex flex-wrap gap-1.5">
                    {cartao.responsaveis.map((email) => (
                      <li key={email} className="flex items-center gap-1 rounded-full bg-muted py-0.5 pl-0.5 pr-2 text-xs">
                        <Avatar membro={{ email, name: null }} tamanho={18} />
                        {nomeDe.get(email) ?? email}
                      </li>
                    ))}
                  </ul>
                </div>
              )}
              {suas.length > 0 && (
                <div className="flex flex-col gap-1" data-testid="etiquetas-no-painel">
                  <span className={rotulo}>{t("boards.card.labels")}</span>
                  <ul className="flex flex-wrap gap-1.5">
                    {suas.map((e) => (
                      <li key={e.id} className="flex items-center gap-1 rounded bg-muted px-1.5 py-0.5 text-xs font-medium">
                        <span aria-hidden className="h-2 w-2 rounded-full" style={{ background: tomDa(e.cor) }} />
                        {e.nome || e.cor}
                      </li>
                    ))}
                  </ul>
                </div>
              )}
              {cartao.prazo && (
                <div className="flex flex-col gap-1">
                  <span className={rotulo}>{t("boards.card.due")}</span>
                  <time dateTime={cartao.prazo} data-testid="prazo-no-painel" className="py-0.5 tabular-nums">
                    {cartao.prazo}
                  </time>
                </div>
              )}
            </div>

            <ValoresNoPainel kanban={kanban} cartao={cartao} propriedades={leitor.props} valores={(p) => leitor.brutos(cartao, p.id)} pessoas={contexto.pessoas} />

            <section aria-labelledby="descricao-do-cartao" className="flex flex-col gap-1">
              <h3 id="descricao-do-cartao" className="text-sm font-medium">
                {t("boards.card.description")}
              </h3>
              {descricao && <DescricaoDoCartao texto={descricao} awareness={contexto.awareness ?? null} />}
            </section>

            {contexto.guardarArquivo && (cartao.anexos.length > 0 || enviando > 0 || erroDeAnexo) && (
              <section aria-labelledby="anexos-do-cartao" className="flex flex-col gap-1">
                <h3 id="anexos-do-cartao" className="flex items-center gap-2 text-sm font-medium">
                  {t("boards.card.attachments")}
                  {enviando > 0 && (
                    <span role="status" className="text-xs font-normal text-muted-foreground">
                      {t("boards.card.uploading", { count: enviando })}
                    </span>
                  )}
                </h3>
                <ul className="flex flex-col gap-1" data-testid="anexos">
                  {cartao.anexos.map((a) => (
                    <li key={a.id} className="flex items-center gap-2 text-sm" data-testid="anexo">
                      <Paperclip className="h-3.5 w-3.5 text-muted-foreground" aria-hidden />
                      <span className="min-w-0 flex-1 truncate">{a.nome}</span>
                      {a.id === cartao.capa ? (
                        <span className="text-xs text-muted-foreground" data-testid="e-capa">
                          {t("boards.card.cover")}
                        </span>
                      ) : (
                        a.tipo.startsWith("image/") && (
                          <button type="button" className={botao} onClick={() => kanban.definirCapa(cartao.id, a.id)}>
                            {t("boards.card.makeCover")}
                          </button>
                        )
                      )}
                      <button
                        type="button"
                        className={botao}
                        aria-label={t("boards.card.removeAttachment", { name: a.nome })}
                        onClick={() => {
                          kanban.removerAnexo(cartao.id, a.id);
                          contexto.apagarArquivos?.([a.id]);
                        }}
                      >
                        <Trash2 className="h-3.5 w-3.5" aria-hidden />
                      </button>
                    </li>
                  ))}
                </ul>
                {erroDeAnexo && (
                  <p role="alert" className="text-xs text-red-700 dark:text-red-300">
                    {t(`boards.card.attachError.${erroDeAnexo}`, { defaultValue: t("boards.card.attachError.unknown") })}
                  </p>
                )}
              </section>
            )}
            <section aria-labelledby="checklist-do-cartao" className="flex flex-col gap-1">
              <h3 id="checklist-do-cartao" className="text-sm font-medium">
                {t("boards.card.checklist")}
                {cartao.checklist.length > 0 && <span className="ml-2 text-xs text-muted-foreground tabular-nums">{feitos}/{cartao.checklist.length}</span>}
              </h3>
              <ul className="flex flex-col gap-1">
                {cartao.checklist.map((i) => (
                  <li key={i.id} className="group flex items-center gap-2 text-sm">
                    <input type="checkbox" checked={i.feito} onChange={() => kanban.alternarItem(cartao.id, i.id)} aria-label={i.texto} className="accent-primary" />
                    <TextoDoItem texto={i.texto} feito={i.feito} editar={(texto) => kanban.editarItem(cartao.id, i.id, texto)} />
                    <button type="button" onClick={() => kanban.removerItem(cartao.id, i.id)} aria-label={t("boards.card.removeItem", { name: i.texto })} className={botao}>
                      <Trash2 className="h-3.5 w-3.5" aria-hidden />
                    </button>
                  </li>
                ))}
              </ul>
              <input
                data-testid="novo-item"
                value={novoItem}
                placeholder={t("boards.card.addItem")}
                aria-label={t("boards.card.addItem")}
                onChange={(e) => setNovoItem(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === "Enter" && kanban.adicionarItem(cartao.id, novoItem)) setNovoItem("");
                }}
                className={campo}
              />
            </section>

            <section aria-labelledby="comentarios-do-cartao" className="flex flex-col gap-2">
              <h3 id="comentarios-do-cartao" className="text-sm font-medium">
                {t("boards.card.comments")}
              </h3>
              <CaixaDeComentario
                testId="novo-comentario"
                valor={comentario}
                mudar={setComentario}
                enviar={() => comentarAvisando(kanban, cartao, comentario, contexto) && setComentario("")}
                pessoas={contexto.pessoas}
                eu={contexto.eu.email}
                placeholder={t("boards.card.commentPlaceholder")}
                rotulo={t("boards.card.commentPlaceholder")}
                className={`${campo} w-full`}
              />
              <ul className="flex flex-col gap-2">
                {cartao.comentarios.map((c) => {
                  const meu = c.autor === contexto.eu.email.toLowerCase();
                  return (
                    <li key={c.id} data-testid="comentario" className="rounded-md border border-border p-2 text-sm">
                      <div className="flex items-center gap-2 text-xs text-muted-foreground">
                        <span className="font-medium text-foreground">{c.nome || c.autor}</span>
                        <time dateTime={new Date(c.em).toISOString()}>{new Date(c.em).toLocaleString()}</time>
                        {c.editadoEm !== null && <span>{t("boards.card.edited")}</span>}
                        {meu && editando?.id !== c.id && (
                          <span className="ml-auto flex gap-1">
                            <button type="button" className={botao} onClick={() => setEditando({ id: c.id, texto: c.texto })}>
                              {t("boards.card.edit")}
                            </button>
                            <button
                              type="button"
                              data-testid="apagar-comentario"
                              className={`${botao} ${apagandoComentario === c.id ? "text-red-700 dark:text-red-300" : ""}`}
                              onClick={() => {
                                if (apagandoComentario === c.id) kanban.removerComentario(cartao.id, c.id);
                                setApagandoComentario(apagandoComentario === c.id ? null : c.id);
                              }}
                            >
                              {t(apagandoComentario === c.id ? "boards.card.confirmDelete" : "boards.card.delete")}
                            </button>
                          </span>
                        )}
                      </div>
                      {editando?.id === c.id ? (
                        <CaixaDeComentario
                          autoFocus
                          testId="editar-comentario"
                          valor={editando.texto}
                          mudar={(texto) => setEditando({ id: c.id, texto })}
                          enviar={() => {
                            editarComentarioAvisando(kanban, cartao, c.id, editando.texto, contexto);
                            setEditando(null);
                          }}
                          desistir={() => setEditando(null)}
                          pessoas={contexto.pessoas}
                          eu={contexto.eu.email}
                          rotulo={t("boards.card.edit")}
                          className={`${campo} mt-1 w-full`}
                        />
                      ) : (
                        <p className="mt-1 whitespace-pre-wrap break-words">
                          {pedacosDoComentario(c.texto, c.mencoes).map((p, i) =>
                            "mencao" in p ? (
                              <span key={i} className="rounded bg-primary/10 px-0.5 font-medium text-primary">
                                {p.texto}
                              </span>
                            ) : (
                              <span key={i}>{p.texto}</span>
                            ),
                          )}
                        </p>
                      )}
                    </li>
                  );
                })}
              </ul>
            </section>
          </div>

          <AdicionarAoCartao
            kanban={kanban}
            cartao={cartao}
            pessoas={pessoas}
            etiquetas={etiquetas}
            contexto={contexto}
            escolherArquivos={contexto.guardarArquivo ? () => escolher.current?.click() : null}
          />
        </div>
        {contexto.guardarArquivo && (
          <input
            ref={escolher}
            type="file"
            accept="image/*"
            multiple
            tabIndex={-1}
            aria-hidden
            data-testid="escolher-anexo"
            className="sr-only"
            onChange={(e) => {
              void anexar([...(e.target.files ?? [])]);
              e.target.value = "";
            }}
          />
        )}
      </div>
    </Modal>
  );
}
