// A note proposal of a chat answer, drawn as a card: what it would create or rewrite, the text or
// a line diff against the note as it is now, and the buttons to apply, undo or discard it. The
// card only ever acts on a click: nothing in the proposal runs, and its text is drawn as AI text.
import { Check, FilePen, FilePlus, Loader2, Undo2 } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { AiMarkdown } from "../../ai/AiMarkdown";
import { notebookGet, type NotebookNote } from "../../generated/commands";
import { useNotebookTree } from "../../notebook/useNotebookTree";
import { useRouter } from "../../shell/router";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { applyProposal, undoProposal, changedSinceApplied, renames, type Applied } from "./actions";
import type { Proposal } from "./blocks";
import { useCardState } from "./cardStates";
import { pathExists, pathParts } from "./folderPath";
import { lineDiff, linesWithContext, unchanged, type DiffLine } from "./lineDiff";

const FAILURE_LOG = "[chat] proposta de anotação falhou:";

const ghostButton =
  "inline-flex items-center gap-1.5 rounded-md px-2.5 py-1 text-xs font-medium text-foreground hover:bg-accent disabled:opacity-50";
const outlinedButton =
  "inline-flex items-center gap-1.5 rounded-md border border-border px-2.5 py-1 text-xs font-medium hover:bg-accent disabled:opacity-50";
const primaryButton =
  "inline-flex items-center gap-1.5 rounded-md bg-primary px-3 py-1 text-xs font-medium text-primary-foreground hover:opacity-90 disabled:opacity-50";

/** The note an update proposal rewrites: loading, gone, or as it is now. */
type CardNote = { loading: true } | { loading: false; note: NotebookNote | null };

function useCardNote(proposal: Proposal, reloadKey: string): CardNote {
  const id = proposal.action === "atualizar" ? proposal.id : null;
  const [note, setNote] = useState<CardNote>(id ? { loading: true } : { loading: false, note: null });
  useEffect(() => {
    if (!id) {
      setNote({ loading: false, note: null });
      return;
    }
    let alive = true;
    setNote((before) => (before.loading ? before : { loading: true }));
    notebookGet({ id }).then(
      (loaded) => alive && setNote({ loading: false, note: loaded }),
      () => alive && setNote({ loading: false, note: null }),
    );
    return () => {
      alive = false;
    };
  }, [id, reloadKey]);
  return note;
}

function FolderLine({ folder }: { folder: string }) {
  const { t } = useTranslation();
  const { tree } = useNotebookTree();
  const parts = useMemo(() => pathParts(folder), [folder]);
  const nova = tree !== null && parts.length > 0 && !pathExists(tree, parts);
  return (
    <p className="text-xs text-muted-foreground" data-testid="proposta-pasta">
      {parts.length > 0 ? t("chat.proposal.inFolder", { folder: parts.join(" › ") }) : t("chat.proposal.noFolder")}
      {nova && ` · ${t("chat.proposal.newFolder")}`}
    </p>
  );
}

function ProposedText({ content }: { content: string }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  return (
    <div>
      <button
        type="button"
        className="text-xs font-medium text-primary underline-offset-2 hover:underline"
        aria-expanded={open}
        onClick={() => setOpen((a) => !a)}
      >
        {open ? t("chat.proposal.hideText") : t("chat.proposal.showText")}
      </button>
      {open && (
        <div className="mt-2 max-h-[20rem] overflow-auto rounded-md border border-border bg-background p-3" data-testid="proposta-texto">
          <AiMarkdown text={content || " "} />
        </div>
      )}
    </div>
  );
}

const marks: Record<DiffLine["kind"], string> = { "igual": "  ", "removida": "− ", "adicionada": "+ " };
const colors: Record<DiffLine["kind"], string> = {
  "igual": "text-muted-foreground",
  "removida": "text-danger line-through",
  "adicionada": "text-go",
};

function DiffView({ lines }: { lines: readonly DiffLine[] }) {
  const { t } = useTranslation();
  const visible = useMemo(() => linesWithContext(lines), [lines]);
  return (
    <div
      role="group"
      aria-label={t("chat.proposal.diff")}
      className="max-h-[20rem] overflow-auto rounded-md border border-border bg-background p-2 font-mono text-xs leading-relaxed"
      data-testid="proposta-diff"
    >
      {visible.map((line, k) =>
        line.kind === "lacuna" ? (
          <div key={k} className="text-muted-foreground" data-line="lacuna">
            …
          </div>
        ) : (
          <div key={k} className={`whitespace-pre-wrap break-words ${colors[line.kind]}`} data-line={line.kind}>
            {marks[line.kind]}
            {line.text || " "}
          </div>
        ),
      )}
    </div>
  );
}

export function NoteProposal({ proposal, cardKey }: { proposal: Proposal; cardKey: string }) {
  const { t } = useTranslation();
  const { go } = useRouter();
  const [state, changeState] = useCardState(cardKey);
  const [working, setWorking] = useState(false);
  const [failed, setFailed] = useState(false);
  const [confirmingUndo, setConfirmingUndo] = useState<Applied | null>(null);
  const isCreate = proposal.action === "criar";
  const cardNote = useCardNote(proposal, JSON.stringify(state));
  const note = cardNote.loading ? null : cardNote.note;
  const applied = state?.state === "aplicada" ? state : null;

  const diff = useMemo(
    () => (!isCreate && note ? lineDiff(note.body, proposal.content) : null),
    [isCreate, note, proposal.content],
  );
  const changes = note !== null && diff !== null && (renames(proposal, note) || !unchanged(diff));

  async function runAction(steps: () => Promise<void>) {
    setWorking(true);
    setFailed(false);
    try {
      await steps();
    } catch (error) {
      console.warn(FAILURE_LOG, error);
      setFailed(true);
    } finally {
      setWorking(false);
    }
  }

  const applyNow = () =>
    runAction(async () => {
      changeState(await applyProposal(proposal, note));
    });

  const undoNow = (done: Applied, ask: boolean) =>
    runAction(async () => {
      if (ask && (await changedSinceApplied(proposal, done))) {
        setConfirmingUndo(done);
        return;
      }
      await undoProposal(proposal, done);
      changeState(null);
    });

  const Icon = isCreate ? FilePlus : FilePen;
  const title = proposal.title || note?.title || t("notes.untitled");
  const canApply = !working && (isCreate || changes);

  return (
    <section
      className="my-3 flex flex-col gap-2 rounded-lg border border-border bg-card p-3 text-card-foreground"
      aria-label={`${t(isCreate ? "chat.proposal.create" : "chat.proposal.update")}: ${title}`}
      data-testid="proposta"
      data-state={state?.state ?? "aberta"}
    >
      <div className="flex min-w-0 items-center gap-2">
        <Icon className="h-4 w-4 shrink-0 text-primary" aria-hidden />
        <span className="shrink-0 text-xs font-medium text-muted-foreground">
          {t(isCreate ? "chat.proposal.create" : "chat.proposal.update")}
        </span>
        <span className="min-w-0 truncate text-sm font-semibold" data-testid="proposta-titulo">
          {title}
        </span>
      </div>

      {isCreate ? (
        <>
          <FolderLine folder={proposal.folder} />
          <ProposedText content={proposal.content} />
        </>
      ) : (
        <>
          {note && renames(proposal, note) && (
            <p className="text-xs text-muted-foreground">{t("chat.proposal.rename", { from: note.title || t("notes.untitled") })}</p>
          )}
          {cardNote.loading ? (
            <Loader2 className="h-4 w-4 animate-spin text-muted-foreground motion-reduce:animate-none" aria-hidden data-testid="proposta-carregando" />
          ) : !note ? (
            <p className="text-xs text-muted-foreground">{t("chat.proposal.gone")}</p>
          ) : applied ? null : !changes ? (
            <p className="text-xs text-muted-foreground">{t("chat.proposal.noChange")}</p>
          ) : (
            diff && <DiffView lines={diff} />
          )}
        </>
      )}

      <div className="flex flex-wrap items-center justify-end gap-2 pt-1">
        {failed && (
          <p role="alert" className="mr-auto text-xs text-danger">
            {t("chat.proposal.failed")}
          </p>
        )}
        {state === null && (
          <>
            <button type="button" className={ghostButton} disabled={working} onClick={() => changeState({ state: "descartada" })}>
              {t("chat.proposal.discard")}
            </button>
            <button type="button" className={primaryButton} disabled={!canApply} onClick={() => void applyNow()}>
              {working && <Loader2 className="h-3.5 w-3.5 animate-spin motion-reduce:animate-none" aria-hidden />}
              {t(isCreate ? "chat.proposal.doCreate" : "chat.proposal.doUpdate")}
            </button>
          </>
        )}
        {applied && (
          <>
            <span className="mr-auto inline-flex items-center gap-1 text-xs font-medium text-go" data-testid="proposta-aplicada">
              <Check className="h-3.5 w-3.5" aria-hidden />
              {t(isCreate ? "chat.proposal.created" : "chat.proposal.updated")}
            </span>
            <button type="button" className={ghostButton} disabled={working} onClick={() => void undoNow(applied, true)}>
              <Undo2 className="h-3.5 w-3.5" aria-hidden />
              {t("chat.proposal.undo")}
            </button>
            {applied.noteId && (
              <button type="button" className={outlinedButton} onClick={() => go({ kind: "note", noteId: applied.noteId })}>
                {t("chat.proposal.open")}
              </button>
            )}
          </>
        )}
        {state?.state === "descartada" && (
          <>
            <span className="mr-auto text-xs text-muted-foreground">{t("chat.proposal.discarded")}</span>
            <button type="button" className={ghostButton} onClick={() => changeState(null)}>
              {t("chat.proposal.reconsider")}
            </button>
          </>
        )}
      </div>

      <ConfirmDialog
        open={confirmingUndo !== null}
        onOpenChange={(open) => !open && setConfirmingUndo(null)}
        title={t("chat.proposal.changedTitle")}
        body={t("chat.proposal.changedBody")}
        cancelLabel={t("chat.proposal.keep")}
        confirmLabel={t("chat.proposal.undoAnyway")}
        destructive
        onConfirm={() => {
          const done = confirmingUndo;
          setConfirmingUndo(null);
          if (done) void undoNow(done, false);
        }}
      />
    </section>
  );
}

/** Where a proposal will be once its block has arrived whole. */
export function PendingProposal() {
  const { t } = useTranslation();
  return (
    <div
      className="my-3 flex items-center gap-2 rounded-lg border border-dashed border-border p-3 text-xs text-muted-foreground"
      role="status"
      data-testid="proposta-preparando"
    >
      <Loader2 className="h-4 w-4 animate-spin motion-reduce:animate-none" aria-hidden />
      {t("chat.proposal.preparing")}
    </div>
  );
}
