// One card at a time: done and title, the identifier (copied on click), the column, people,
// labels, due date, the checklist and the comments. Assigning someone and mentioning someone
// new in a comment tell them through the board's notices.
import { Check, Paperclip, Trash2 } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Modal } from "../../ui/Modal";
import type { AvisoParaEnviar } from "../servidor";
import { novoId, type Cartao, type Kanban, type Pessoa } from "./documento";
import { mencoesDe, nomeSugerido, pedacosDoComentario } from "./mencoes";
import { identificadorDoCartao } from "./modelo";
import { ValoresNoPainel } from "./Propriedades";
import { Leitor } from "./visoes";

/** How long "Copied" stays after the identifier is copied. */
export const COPIADO_MS = 1500;

export interface ContextoDoPainel {
  eu: Pessoa;
  /** The board's people, who can be assigned and mentioned. */
  pessoas: Pessoa[];
  avisar: (aviso: AvisoParaEnviar) => void;
  copiar: (texto: string) => Promise<void> | void;
  agora?: () => number;
  /** Stores a file in the kanban's file store; answers an error code on failure. */
  guardarArquivo?: (arquivoId: string, arquivo: File) => Promise<string | null>;
  /** A stored file as a data URL (null when missing). */
  lerArquivo?: (arquivoId: string) => Promise<string | null>;
  /** Deletes files of the kanban's file store (failures only logged). */
  apagarArquivos?: (ids: string[]) => void;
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
  const [titulo, setTitulo] = useState(cartao?.texto ?? "");
  const [copiado, setCopiado] = useState(false);
  const [novoItem, setNovoItem] = useState("");
  const [comentario, setComentario] = useState("");
  const [editando, setEditando] = useState<{ id: string; texto: string } | null>(null);
  const [apagandoComentario, setApagandoComentario] = useState<string | null>(null);
  const [apagando, setApagando] = useState(false);
  const restaurado = useRef(false);
  const [enviando, setEnviando] = useState(0);
  const [erroDeAnexo, setErroDeAnexo] = useState<string | null>(null);

  useEffect(() => setTitulo(cartao?.texto ?? ""), [cartao?.texto]);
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

  const salvarTitulo = () => {
    if (restaurado.current) {
      restaurado.current = false;
      return;
    }
    const limpo = titulo.trim();
    if (limpo && limpo !== cartao.texto) kanban.definirTitulo(cartao.id, limpo);
    else setTitulo(cartao.texto);
  };
  const identificador = prefixo ? identificadorDoCartao(prefixo, cartao.numero) : null;
  const pessoas = [...new Map([...contexto.pessoas, ...cartao.responsaveis.map((email) => ({ email, nome: "" }))].map((p) => [p.email.toLowerCase(), p])).values()];
  const feitos = cartao.checklist.filter((i) => i.feito).length;
  const anexar = async (arquivos: File[]) => {
    if (!contexto.guardarArquivo) return;
    setErroDeAnexo(null);
    for (const arquivo of arquivos) {
      const id = novoId();
      setEnviando((n) => n + 1);
      try {
        const erro = await contexto.guardarArquivo(id, arquivo);
        if (erro) setErroDeAnexo(erro);
        else kanban.adicionarAnexo(cartao.id, { id, nome: arquivo.name || "imagem.png", tipo: arquivo.type, em: (contexto.agora ?? Date.now)(), autor: contexto.eu.email });
      } finally {
        setEnviando((n) => n - 1);
      }
    }
  };

  return (
    <Modal open onOpenChange={(aberto) => !aberto && fechar()} title={t("boards.card.title")} closeLabel={t("boards.card.close")} testId="painel-do-cartao" width="48rem">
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
          <input
            data-testid="titulo-no-painel"
            value={titulo}
            aria-label={t("boards.kanban.cardPlaceholder")}
            onChange={(e) => setTitulo(e.target.value)}
            onBlur={salvarTitulo}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                salvarTitulo();
              } else if (e.key === "Escape") {
                e.preventDefault();
                e.stopPropagation();
                restaurado.current = true;
                setTitulo(cartao.texto);
                e.currentTarget.blur();
              }
            }}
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

        <div className="grid grid-cols-[8rem_1fr] items-center gap-x-3 gap-y-2 text-sm">
          <label htmlFor="coluna-do-cartao" className="text-muted-foreground">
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
          <label htmlFor="prazo-do-cartao" className="text-muted-foreground">
            {t("boards.card.due")}
          </label>
          <input id="prazo-do-cartao" type="date" value={cartao.prazo ?? ""} onChange={(e) => kanban.definirPrazo(cartao.id, e.target.value || null)} className={`${campo} w-44`} />
        </div>

        <ValoresNoPainel kanban={kanban} cartao={cartao} propriedades={leitor.props} valores={(p) => leitor.brutos(cartao, p.id)} />

        <fieldset className="flex flex-col gap-1">
          <legend className="mb-1 text-sm font-medium">{t("boards.card.assignees")}</legend>
          {pessoas.length === 0 && <p className="text-sm text-muted-foreground">{t("boards.card.noPeople")}</p>}
          <div className="flex flex-wrap gap-x-4 gap-y-1">
            {pessoas.map((p) => (
              <label key={p.email} className="flex items-center gap-1.5 text-sm">
                <input
                  type="checkbox"
                  data-testid="responsavel-no-painel"
                  checked={cartao.responsaveis.includes(p.email.toLowerCase())}
                  onChange={() => alternarResponsavelAvisando(kanban, cartao, p.email, contexto)}
                  className="accent-primary"
                />
                {nomeSugerido(p)}
              </label>
            ))}
          </div>
        </fieldset>

        {etiquetas.length > 0 && (
          <fieldset className="flex flex-col gap-1">
            <legend className="mb-1 text-sm font-medium">{t("boards.kanban.labels")}</legend>
            <div className="flex flex-wrap gap-x-4 gap-y-1">
              {etiquetas.map((e) => (
                <label key={e.id} className="flex items-center gap-1.5 text-sm">
                  <input type="checkbox" checked={cartao.etiquetas.includes(e.id)} onChange={() => kanban.alternarEtiqueta(cartao.id, e.id)} className="accent-primary" />
                  {e.nome || e.cor}
                </label>
              ))}
            </div>
          </fieldset>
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
                <span className={`flex-1 ${i.feito ? "text-muted-foreground line-through" : ""}`}>{i.texto}</span>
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

        {contexto.guardarArquivo && (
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
                    <span className="text-xs text-muted-foreground" data-testid="e-capa">{t("boards.card.cover")}</span>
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
            <label className={`${botao} flex w-fit cursor-pointer items-center gap-1 text-muted-foreground focus-within:ring-2 focus-within:ring-ring`}>
              <Paperclip className="h-4 w-4" aria-hidden />
              {t("boards.card.attach")}
              <input
                type="file"
                multiple
                data-testid="escolher-anexo"
                className="sr-only"
                onChange={(e) => {
                  void anexar([...(e.target.files ?? [])]);
                  e.target.value = "";
                }}
              />
            </label>
            {erroDeAnexo && (
              <p role="alert" className="text-xs text-red-700 dark:text-red-300">
                {t(`boards.card.attachError.${erroDeAnexo}`, { defaultValue: t("boards.card.attachError.unknown") })}
              </p>
            )}
          </section>
        )}

        <section aria-labelledby="comentarios-do-cartao" className="flex flex-col gap-2">
          <h3 id="comentarios-do-cartao" className="text-sm font-medium">
            {t("boards.card.comments")}
          </h3>
          <textarea
            data-testid="novo-comentario"
            value={comentario}
            rows={2}
            placeholder={t("boards.card.commentPlaceholder")}
            aria-label={t("boards.card.commentPlaceholder")}
            onChange={(e) => setComentario(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
                e.preventDefault();
                if (comentarAvisando(kanban, cartao, comentario, contexto)) setComentario("");
              }
            }}
            className={campo}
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
                    <textarea
                      autoFocus
                      data-testid="editar-comentario"
                      value={editando.texto}
                      aria-label={t("boards.card.edit")}
                      onChange={(e) => setEditando({ id: c.id, texto: e.target.value })}
                      onKeyDown={(e) => {
                        if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
                          e.preventDefault();
                          editarComentarioAvisando(kanban, cartao, c.id, editando.texto, contexto);
                          setEditando(null);
                        } else if (e.key === "Escape") {
                          e.preventDefault();
                          e.stopPropagation();
                          setEditando(null);
                        }
                      }}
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

        <div className="flex justify-end border-t border-border pt-3">
          <button
            type="button"
            data-testid="apagar-cartao"
            onClick={() => {
              if (apagando) apagarCartaoEArquivos(kanban, cartao.id, contexto);
              else setApagando(true);
            }}
            className={`${botao} flex items-center gap-1.5 ${apagando ? "bg-red-600 text-white hover:bg-red-700" : "text-red-700 dark:text-red-300"}`}
          >
            {apagando ? <Check className="h-4 w-4" aria-hidden /> : <Trash2 className="h-4 w-4" aria-hidden />}
            {t(apagando ? "boards.card.confirmDeleteCard" : "boards.kanban.deleteCard")}
          </button>
        </div>
      </div>
    </Modal>
  );
}
