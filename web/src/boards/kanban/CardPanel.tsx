// One card at a time: done and title, the identifier (copied on click), the column, people,
// labels, due date, property values, the description (shared rich text), attachments, the
// checklist and the comments; beside them the "Add to card" column. Assigning someone and
// mentioning someone new in a comment tell them through the board's notices.
import * as Popover from "@radix-ui/react-popover";
import { CalendarDays, Check, Paperclip, Tag, Trash2, Users } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type InputHTMLAttributes, type KeyboardEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type * as Y from "yjs";
import { ImageError, imageName, newImageId, prepareImage } from "../../noteEditor/images";
import { Modal } from "../../ui/Modal";
import { Avatar } from "../Avatars";
import { CommentBox } from "./CommentBox";
import { CardDescription } from "./CardDescription";
import type { Card, Kanban, Label, Person } from "./document";
import { deleteCardAndFiles } from "./files";
import { mentionsIn, suggestedName, commentPieces } from "./mentions";
import { cardIdentifier } from "./identifiers";
import { offeredPeople } from "./people";
import { PropertyFields } from "./PropertyEditors";
import { shadeOf } from "./shades";
import { FieldReader } from "./views";
import type { PanelContext } from "./panelContext";
import { momentText } from "../../lib/dates";

export type { PanelContext } from "./panelContext";

/** How long "Copied" stays after the identifier is copied. */
export const COPIED_MS = 1500;

const snippetOf = (text: string) => (text.length > 140 ? `${text.slice(0, 139)}…` : text);
const fieldClass = "rounded-md border border-border bg-background px-2 py-1 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring";
const buttonClass = "rounded-md px-2 py-1 text-sm hover:bg-accent focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring";

/** Assigns or unassigns; only assigning someone else tells them. */
export function toggleAssigneeAndNotify(kanban: Kanban, card: Card, email: string, context: PanelContext): void {
  const assigning = !card.assignees.includes(email.toLowerCase());
  kanban.toggleAssignee(card.id, email);
  if (assigning && email.toLowerCase() !== context.me.email.toLowerCase())
    context.notify({ kind: "assigned", cardId: card.id, cardTitle: card.title, para: [email.toLowerCase()] });
}

/**
 * Sends a comment; its mentions (other than the author) are told. Only `picked`, the people chosen
 * from the suggestions while it was written, can be mentioned: "@" + a name typed by hand is text.
 */
export function commentAndNotify(kanban: Kanban, card: Card, text: string, picked: Person[], context: PanelContext): string | null {
  const mentions = mentionsIn(text, picked);
  const id = kanban.addComment(card.id, { author: context.me.email, name: context.me.name, text, mentions, at: (context.now ?? Date.now)() });
  const recipients = mentions.map((m) => m.email).filter((e) => e !== context.me.email.toLowerCase());
  if (id && recipients.length > 0) context.notify({ kind: "mention", cardId: card.id, cardTitle: card.title, commentId: id, snippet: snippetOf(text.trim()), para: recipients });
  return id;
}

/**
 * Edits a comment; only the people mentioned now and not before are told. `picked` holds the
 * comment's mentions and the people chosen from the suggestions during the edit.
 */
export function editCommentAndNotify(kanban: Kanban, card: Card, commentId: string, text: string, picked: Person[], context: PanelContext): void {
  const mentions = mentionsIn(text, picked);
  const added = kanban.editComment(card.id, commentId, text, mentions, (context.now ?? Date.now)());
  const recipients = added.filter((e) => e !== context.me.email.toLowerCase());
  if (recipients.length > 0) context.notify({ kind: "mention", cardId: card.id, cardTitle: card.title, commentId, snippet: snippetOf(text.trim()), para: recipients });
}

/** One entry of the "Add to card" column: a button, and the popover it opens when it has one. */
function SideEntry({ icon, label, testId, tabStop, children }: { icon: ReactNode; label: string; testId: string; tabStop: TabStop; children: ReactNode }) {
  return (
    <Popover.Root>
      <Popover.Trigger asChild>
        <button type="button" data-testid={testId} data-side="" {...tabStop} className={`${sideButtonClass} w-full`}>
          {icon}
          {label}
        </button>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content
          side="left"
          align="start"
          sideOffset={6}
          aria-label={label}
          className="z-50 flex max-h-72 w-64 flex-col gap-1 overflow-y-auto rounded-lg border border-border bg-popover p-3 text-sm text-popover-foreground shadow-lg"
        >
          <p className="mb-1 font-medium">{label}</p>
          {children}
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}

const sideButtonClass =
  "flex items-center gap-2 rounded-md bg-muted px-2 py-1.5 text-left text-sm hover:bg-accent focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring";

/** Whether a button of the column is its Tab stop, and how it becomes it. */
type TabStop = { tabIndex: number; onFocus: () => void };

/** Up, Down, Home and End move between the column's buttons. */
function moveInColumn(e: KeyboardEvent<HTMLElement>) {
  const buttons = [...e.currentTarget.querySelectorAll<HTMLElement>("[data-side]")];
  const i = buttons.indexOf(document.activeElement as HTMLElement);
  if (i < 0) return;
  const j = { ArrowDown: i + 1, ArrowUp: i - 1, Home: 0, End: buttons.length - 1 }[e.key];
  if (j === undefined) return;
  e.preventDefault();
  buttons[(j + buttons.length) % buttons.length].focus();
}

/**
 * The "Add to card" column: members, labels, due date, attachments, and deleting the card with
 * a second click. One stop for Tab; the arrow keys move inside it.
 */
function AddToCard({
  kanban,
  card,
  people,
  labels,
  context,
  pickFiles,
}: {
  kanban: Kanban;
  card: Card;
  people: Person[];
  labels: Label[];
  context: PanelContext;
  pickFiles: (() => void) | null;
}) {
  const { t } = useTranslation();
  const [deleting, setDeleting] = useState(false);
  // Tab enters the column at the button last used there (the first one at first).
  const [active, setActive] = useState("membros");
  const tabStop = (name: string): TabStop => ({ tabIndex: name === active ? 0 : -1, onFocus: () => setActive(name) });
  return (
    <aside aria-labelledby="adicionar-ao-cartao" className="flex w-44 shrink-0 flex-col gap-2" data-testid="adicionar-ao-cartao">
      <h3 id="adicionar-ao-cartao" className="text-xs font-medium uppercase tracking-wide text-muted-foreground">
        {t("boards.card.addToCard")}
      </h3>
      <div role="toolbar" aria-orientation="vertical" aria-labelledby="adicionar-ao-cartao" onKeyDown={moveInColumn} className="flex flex-col gap-1.5">
        <SideEntry testId="lado-membros" tabStop={tabStop("membros")} icon={<Users className="h-4 w-4" aria-hidden />} label={t("boards.card.members")}>
          {people.length === 0 && <p className="text-muted-foreground">{t("boards.card.noPeople")}</p>}
          {people.map((p) => (
            <label key={p.email} className="flex items-center gap-2 rounded px-1 py-0.5 hover:bg-accent">
              <input
                type="checkbox"
                data-testid="responsavel-no-painel"
                checked={card.assignees.includes(p.email)}
                onChange={() => toggleAssigneeAndNotify(kanban, card, p.email, context)}
                className="accent-primary"
              />
              <Avatar member={{ email: p.email, name: p.name || null }} size={18} />
              <span className="min-w-0 truncate">{suggestedName(p)}</span>
            </label>
          ))}
        </SideEntry>
        <SideEntry testId="lado-etiquetas" tabStop={tabStop("etiquetas")} icon={<Tag className="h-4 w-4" aria-hidden />} label={t("boards.card.labels")}>
          {labels.length === 0 && <p className="text-muted-foreground">{t("boards.card.noLabels")}</p>}
          {labels.map((e) => (
            <label key={e.id} className="flex items-center gap-2 rounded px-1 py-0.5 hover:bg-accent">
              <input type="checkbox" data-testid="etiqueta-no-painel" checked={card.labels.includes(e.id)} onChange={() => kanban.toggleLabel(card.id, e.id)} className="accent-primary" />
              <span aria-hidden className="h-2.5 w-2.5 rounded-full" style={{ background: shadeOf(e.color) }} />
              {e.name || e.color}
            </label>
          ))}
        </SideEntry>
        <SideEntry testId="lado-prazo" tabStop={tabStop("prazo")} icon={<CalendarDays className="h-4 w-4" aria-hidden />} label={t("boards.card.dueDate")}>
          <input
            type="date"
            data-testid="prazo-do-cartao"
            aria-label={t("boards.card.dueDate")}
            value={card.due ?? ""}
            onChange={(e) => kanban.setDue(card.id, e.target.value || null)}
            className={fieldClass}
          />
          {card.due && (
            <button type="button" className={`${buttonClass} self-start text-muted-foreground`} onClick={() => kanban.setDue(card.id, null)}>
              {t("boards.card.clearDue")}
            </button>
          )}
        </SideEntry>
        {pickFiles && (
          <button type="button" data-side="" data-testid="lado-anexo" {...tabStop("anexo")} onClick={pickFiles} className={sideButtonClass}>
            <Paperclip className="h-4 w-4" aria-hidden />
            {t("boards.card.attachment")}
          </button>
        )}
        <button
          type="button"
          data-side=""
          data-testid="apagar-cartao"
          {...tabStop("apagar")}
          onClick={() => {
            if (deleting) deleteCardAndFiles(kanban, card.id, context);
            else setDeleting(true);
          }}
          onBlur={() => setDeleting(false)}
          className={`${sideButtonClass} mt-2 ${deleting ? "bg-red-600 text-white hover:bg-red-700" : "text-red-700 dark:text-red-300"}`}
        >
          {deleting ? <Check className="h-4 w-4 shrink-0" aria-hidden /> : <Trash2 className="h-4 w-4 shrink-0" aria-hidden />}
          {t(deleting ? "boards.card.confirmDeleteCard" : "boards.kanban.deleteCard")}
        </button>
      </div>
    </aside>
  );
}

/**
 * A text field that saves what it holds, trimmed, when it is changed and not empty: on Enter or
 * when left; Esc gives the saved text back. Either way `onDone` follows.
 */
function SavingField({
  value,
  save,
  onDone,
  ...rest
}: { value: string; save: (trimmed: string) => void; onDone?: () => void } & Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange" | "onBlur" | "onKeyDown">) {
  const [text, setText] = useState(value);
  useEffect(() => setText(value), [value]);
  const finished = useRef(false);
  const finish = (saving: boolean) => {
    const trimmed = text.trim();
    if (saving && trimmed && trimmed !== value) save(trimmed);
    else setText(value);
    onDone?.();
  };
  return (
    <input
      {...rest}
      data-own-escape=""
      value={text}
      onChange={(e) => setText(e.target.value)}
      onBlur={() => {
        if (finished.current) finished.current = false;
        else finish(true);
      }}
      onKeyDown={(e) => {
        if (e.key !== "Enter" && e.key !== "Escape") return;
        e.preventDefault();
        e.stopPropagation();
        finish(e.key === "Enter");
        // Leaving the field blurs it at once: that blur is already handled.
        finished.current = true;
        e.currentTarget.blur();
        finished.current = false;
      }}
    />
  );
}

/** A checklist item's text; a click (or Enter) edits it in place. */
function ItemText({ text, done, edit }: { text: string; done: boolean; edit: (text: string) => void }) {
  const { t } = useTranslation();
  const [editing, setEditing] = useState(false);
  if (!editing)
    return (
      <button
        type="button"
        data-testid="texto-do-item"
        aria-label={t("boards.card.editItem", { name: text })}
        onClick={() => setEditing(true)}
        className={`min-w-0 flex-1 rounded px-1 text-left hover:bg-accent focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring ${done ? "text-muted-foreground line-through" : ""}`}
      >
        {text}
      </button>
    );
  return (
    <SavingField
      autoFocus
      data-testid="editar-item"
      value={text}
      save={edit}
      onDone={() => setEditing(false)}
      aria-label={t("boards.card.editItem", { name: text })}
      className={`${fieldClass} min-w-0 flex-1`}
    />
  );
}

export function CardPanel({
  kanban,
  cardId,
  prefix,
  revision,
  context,
  close,
}: {
  kanban: Kanban;
  cardId: string;
  prefix: string;
  revision: number;
  context: PanelContext;
  close: () => void;
}) {
  const { t, i18n } = useTranslation();
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const card = useMemo(() => kanban.card(cardId), [kanban, cardId, revision]);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const lanes = useMemo(() => kanban.lanes(), [kanban, revision]);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const labels = useMemo(() => kanban.labelList(), [kanban, revision]);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const reader = useMemo(() => new FieldReader(kanban), [kanban, revision]);
  const [copied, setCopied] = useState(false);
  const [newItem, setNewItem] = useState("");
  const [comment, setComment] = useState("");
  /** The people picked from the suggestions for the comment being written. */
  const [picked, setPicked] = useState<Person[]>([]);
  const [editing, setEditing] = useState<{ id: string; text: string; picked: Person[] } | null>(null);
  const [deletingComment, setDeletingComment] = useState<string | null>(null);
  const [uploading, setUploading] = useState(0);
  const [attachError, setAttachError] = useState<string | null>(null);
  const filePicker = useRef<HTMLInputElement>(null);
  // The description's shared text, created on first use (never while drawing).
  const [description, setDescription] = useState<Y.Text | null>(null);
  useEffect(() => {
    if (card) setDescription(kanban.description(cardId));
  }, [kanban, cardId, card]);

  // The panel closes when its card disappears (deleted here or by someone else).
  useEffect(() => {
    if (!card) close();
  }, [card, close]);
  useEffect(() => {
    if (!copied) return;
    const id = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(id);
  }, [copied]);
  if (!card) return null;

  const identifier = prefix ? cardIdentifier(prefix, card.number) : null;
  const people = offeredPeople(context.people, card.assignees);
  const nameOf = new Map(people.map((p) => [p.email, suggestedName(p)]));
  const cardLabels = labels.filter((e) => card.labels.includes(e.id));
  const doneCount = card.checklist.filter((i) => i.done).length;
  // Each file is prepared as an image (refused when it is none or too large), stored, then listed.
  const attach = async (files: File[]) => {
    const store = context.storeFile;
    if (!store) return;
    setAttachError(null);
    for (const file of files) {
      const id = newImageId();
      setUploading((n) => n + 1);
      try {
        const prepared = await prepareImage(file, context.codec);
        const error = await store(id, prepared.dataUrl);
        const at = (context.now ?? Date.now)();
        if (error) setAttachError(error);
        else kanban.addAttachment(card.id, { id, name: imageName(file.name, file.type, new Date(at)), type: prepared.mimeType, at, author: context.me.email });
      } catch (e) {
        if (!(e instanceof ImageError)) console.warn("[boards] anexo não preparado:", e);
        setAttachError(e instanceof ImageError ? e.code : "falhou");
      } finally {
        setUploading((n) => n - 1);
      }
    }
  };
  const labelClass = "text-xs font-medium text-muted-foreground";

  return (
    <Modal
      open
      onOpenChange={(open) => !open && close()}
      title={t("boards.card.title")}
      closeLabel={t("boards.card.close")}
      testId="painel-do-cartao"
      width="56rem"
      // A field that gives Esc a meaning of its own (restoring, giving up, closing a list) keeps the panel open.
      onEscapeKeyDown={(e) => (e.target as HTMLElement | null)?.closest?.("[data-own-escape]") && e.preventDefault()}
    >
      <div
        className="mt-3 flex min-h-0 flex-col gap-4 overflow-y-auto pr-1"
        onPaste={(e) => {
          // A pasted screenshot becomes an attachment when no text came with it.
          if (e.clipboardData.getData("text/plain")) return;
          const images = [...e.clipboardData.files].filter((f) => f.type.startsWith("image/"));
          if (images.length > 0) {
            e.preventDefault();
            void attach(images);
          }
        }}
        onDragOver={(e) => e.dataTransfer.types.includes("Files") && e.preventDefault()}
        onDrop={(e) => {
          if (e.dataTransfer.files.length === 0) return;
          e.preventDefault();
          void attach([...e.dataTransfer.files]);
        }}
      >
        <div className="flex items-center gap-2">
          <input
            type="checkbox"
            checked={card.done}
            onChange={() => kanban.toggleDone(card.id)}
            aria-label={t(card.done ? "boards.kanban.markNotDone" : "boards.kanban.markDone", { name: card.title })}
            className="h-4 w-4 accent-primary"
          />
          <SavingField
            data-testid="titulo-no-painel"
            value={card.title}
            save={(trimmed) => kanban.setTitle(card.id, trimmed)}
            aria-label={t("boards.kanban.cardPlaceholder")}
            className={`${fieldClass} min-w-0 flex-1 font-semibold`}
          />
          {identifier && (
            <button
              type="button"
              data-testid="copiar-identificador"
              onClick={() => {
                void Promise.resolve(context.copy(identifier)).then(() => setCopied(true));
              }}
              className={`${buttonClass} font-mono text-xs text-muted-foreground`}
            >
              {copied ? t("boards.card.copied") : identifier}
            </button>
          )}
        </div>

        <div className="flex items-start gap-6">
          <div className="flex min-w-0 flex-1 flex-col gap-4">
            <div className="flex flex-wrap items-start gap-x-6 gap-y-3 text-sm">
              <div className="flex flex-col gap-1">
                <label htmlFor="coluna-do-cartao" className={labelClass}>
                  {t("boards.card.column")}
                </label>
                <select
                  id="coluna-do-cartao"
                  value={card.column}
                  onChange={(e) => kanban.moveCard(card.id, e.target.value, Number.MAX_SAFE_INTEGER)}
                  className={fieldClass}
                >
                  {lanes.map((r) => (
                    <option key={r.id} value={r.id}>
                      {r.title}
                    </option>
                  ))}
                </select>
              </div>
              {card.assignees.length > 0 && (
                <div className="flex flex-col gap-1" data-testid="responsaveis-no-painel">
                  <span className={labelClass}>{t("boards.card.assignees")}</span>
                  <ul className="flex flex-wrap gap-1.5">
                    {card.assignees.map((email) => (
                      <li key={email} className="flex items-center gap-1 rounded-full bg-muted py-0.5 pl-0.5 pr-2 text-xs">
                        <Avatar member={{ email, name: null }} size={18} />
                        {nameOf.get(email) ?? email}
                      </li>
                    ))}
                  </ul>
                </div>
              )}
              {cardLabels.length > 0 && (
                <div className="flex flex-col gap-1" data-testid="etiquetas-no-painel">
                  <span className={labelClass}>{t("boards.card.labels")}</span>
                  <ul className="flex flex-wrap gap-1.5">
                    {cardLabels.map((e) => (
                      <li key={e.id} className="flex items-center gap-1 rounded bg-muted px-1.5 py-0.5 text-xs font-medium">
                        <span aria-hidden className="h-2 w-2 rounded-full" style={{ background: shadeOf(e.color) }} />
                        {e.name || e.color}
                      </li>
                    ))}
                  </ul>
                </div>
              )}
              {card.due && (
                <div className="flex flex-col gap-1">
                  <span className={labelClass}>{t("boards.card.due")}</span>
                  <time dateTime={card.due} data-testid="prazo-no-painel" className="py-0.5 tabular-nums">
                    {card.due}
                  </time>
                </div>
              )}
            </div>

            <PropertyFields kanban={kanban} card={card} properties={reader.props} values={(p) => reader.raw(card, p.id)} people={context.people} />

            <section aria-labelledby="descricao-do-cartao" className="flex flex-col gap-1">
              <h3 id="descricao-do-cartao" className="text-sm font-medium">
                {t("boards.card.description")}
              </h3>
              {description && <CardDescription text={description} awareness={context.awareness ?? null} />}
            </section>

            {context.storeFile && (card.attachments.length > 0 || uploading > 0 || attachError) && (
              <section aria-labelledby="anexos-do-cartao" className="flex flex-col gap-1">
                <h3 id="anexos-do-cartao" className="flex items-center gap-2 text-sm font-medium">
                  {t("boards.card.attachments")}
                  {uploading > 0 && (
                    <span role="status" className="text-xs font-normal text-muted-foreground">
                      {t("boards.card.uploading", { count: uploading })}
                    </span>
                  )}
                </h3>
                <ul className="flex flex-col gap-1" data-testid="anexos">
                  {card.attachments.map((a) => (
                    <li key={a.id} className="flex items-center gap-2 text-sm" data-testid="anexo">
                      <Paperclip className="h-3.5 w-3.5 text-muted-foreground" aria-hidden />
                      <span className="min-w-0 flex-1 truncate">{a.name}</span>
                      {a.id === card.cover ? (
                        <span className="text-xs text-muted-foreground" data-testid="e-capa">
                          {t("boards.card.cover")}
                        </span>
                      ) : (
                        a.type.startsWith("image/") && (
                          <button type="button" className={buttonClass} onClick={() => kanban.setCover(card.id, a.id)}>
                            {t("boards.card.makeCover")}
                          </button>
                        )
                      )}
                      <button
                        type="button"
                        className={buttonClass}
                        aria-label={t("boards.card.removeAttachment", { name: a.name })}
                        onClick={() => {
                          kanban.removeAttachment(card.id, a.id);
                          context.deleteFiles?.([a.id]);
                        }}
                      >
                        <Trash2 className="h-3.5 w-3.5" aria-hidden />
                      </button>
                    </li>
                  ))}
                </ul>
                {attachError && (
                  <p role="alert" className="text-xs text-red-700 dark:text-red-300">
                    {t(`boards.card.attachError.${attachError}`, { defaultValue: t("boards.card.attachError.unknown") })}
                  </p>
                )}
              </section>
            )}
            <section aria-labelledby="checklist-do-cartao" className="flex flex-col gap-1">
              <h3 id="checklist-do-cartao" className="text-sm font-medium">
                {t("boards.card.checklist")}
                {card.checklist.length > 0 && <span className="ml-2 text-xs text-muted-foreground tabular-nums">{doneCount}/{card.checklist.length}</span>}
              </h3>
              <ul className="flex flex-col gap-1">
                {card.checklist.map((i) => (
                  <li key={i.id} className="group flex items-center gap-2 text-sm">
                    <input type="checkbox" checked={i.done} onChange={() => kanban.toggleItem(card.id, i.id)} aria-label={i.text} className="accent-primary" />
                    <ItemText text={i.text} done={i.done} edit={(text) => kanban.editItem(card.id, i.id, text)} />
                    <button type="button" onClick={() => kanban.removeItem(card.id, i.id)} aria-label={t("boards.card.removeItem", { name: i.text })} className={buttonClass}>
                      <Trash2 className="h-3.5 w-3.5" aria-hidden />
                    </button>
                  </li>
                ))}
              </ul>
              <input
                data-testid="novo-item"
                value={newItem}
                placeholder={t("boards.card.addItem")}
                aria-label={t("boards.card.addItem")}
                onChange={(e) => setNewItem(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === "Enter" && kanban.addItem(card.id, newItem)) setNewItem("");
                }}
                className={fieldClass}
              />
            </section>

            <section aria-labelledby="comentarios-do-cartao" className="flex flex-col gap-2">
              <h3 id="comentarios-do-cartao" className="text-sm font-medium">
                {t("boards.card.comments")}
              </h3>
              <CommentBox
                testId="novo-comentario"
                value={comment}
                onChange={setComment}
                onPick={(p) => setPicked((list) => [...list, p])}
                onSend={() => {
                  if (!commentAndNotify(kanban, card, comment, picked, context)) return;
                  setComment("");
                  setPicked([]);
                }}
                people={context.people}
                me={context.me.email}
                placeholder={t("boards.card.commentPlaceholder")}
                label={t("boards.card.commentPlaceholder")}
                className={`${fieldClass} w-full`}
              />
              <ul className="flex flex-col gap-2">
                {card.comments.map((c) => {
                  const mine = c.author === context.me.email.toLowerCase();
                  return (
                    <li key={c.id} data-testid="comentario" className="rounded-md border border-border p-2 text-sm">
                      <div className="flex items-center gap-2 text-xs text-muted-foreground">
                        <span className="font-medium text-foreground">{c.name || c.author}</span>
                        <time dateTime={new Date(c.at).toISOString()}>{momentText(c.at, i18n.language)}</time>
                        {c.editedAt !== null && <span>{t("boards.card.edited")}</span>}
                        {mine && editing?.id !== c.id && (
                          <span className="ml-auto flex gap-1">
                            <button type="button" className={buttonClass} onClick={() => setEditing({ id: c.id, text: c.text, picked: c.mentions })}>
                              {t("boards.card.edit")}
                            </button>
                            <button
                              type="button"
                              data-testid="apagar-comentario"
                              className={`${buttonClass} ${deletingComment === c.id ? "text-red-700 dark:text-red-300" : ""}`}
                              onClick={() => {
                                if (deletingComment === c.id) kanban.removeComment(card.id, c.id);
                                setDeletingComment(deletingComment === c.id ? null : c.id);
                              }}
                            >
                              {t(deletingComment === c.id ? "boards.card.confirmDelete" : "boards.card.delete")}
                            </button>
                          </span>
                        )}
                      </div>
                      {editing?.id === c.id ? (
                        <CommentBox
                          autoFocus
                          testId="editar-comentario"
                          value={editing.text}
                          onChange={(text) => setEditing((e) => e && { ...e, text })}
                          onPick={(p) => setEditing((e) => e && { ...e, picked: [...e.picked, p] })}
                          onSend={() => {
                            editCommentAndNotify(kanban, card, c.id, editing.text, editing.picked, context);
                            setEditing(null);
                          }}
                          onCancel={() => setEditing(null)}
                          people={context.people}
                          me={context.me.email}
                          label={t("boards.card.edit")}
                          className={`${fieldClass} mt-1 w-full`}
                        />
                      ) : (
                        <p className="mt-1 whitespace-pre-wrap break-words">
                          {commentPieces(c.text, c.mentions).map((p, i) =>
                            "mention" in p ? (
                              <span key={i} className="rounded bg-primary/10 px-0.5 font-medium text-primary">
                                {p.text}
                              </span>
                            ) : (
                              <span key={i}>{p.text}</span>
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

          <AddToCard
            kanban={kanban}
            card={card}
            people={people}
            labels={labels}
            context={context}
            pickFiles={context.storeFile ? () => filePicker.current?.click() : null}
          />
        </div>
        {context.storeFile && (
          <input
            ref={filePicker}
            type="file"
            accept="image/*"
            multiple
            tabIndex={-1}
            aria-hidden
            data-testid="escolher-anexo"
            className="sr-only"
            onChange={(e) => {
              void attach([...(e.target.files ?? [])]);
              e.target.value = "";
            }}
          />
        )}
      </div>
    </Modal>
  );
}
