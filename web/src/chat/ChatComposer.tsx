// The box in which a chat message is written: text that grows with its content, images and
// documents attached (picked, pasted or dropped), dictation, the sources the AI searches, and
// the send button. The home and the chat page each own one and decide what sending does.
import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import { ArrowUp, Library, Loader2, Mic, Paperclip, Square, X } from "lucide-react";
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type ClipboardEvent,
  type DragEvent,
  type KeyboardEvent,
} from "react";
import { useTranslation } from "react-i18next";
import type { ExtractedText } from "../generated/commands";
import { errorTextFrom } from "../i18n/errors";
import { HoverCard } from "../ui/HoverCard";
import { MenuCheckItem, MenuContent, MenuLabel, MenuRoot, MenuSeparator, MenuTrigger } from "../ui/Menu";
import {
  ACCEPTED_FILES,
  MAX_DOCUMENTS,
  MAX_IMAGES,
  documentIcon,
  canSend,
  readableSize,
  type MessageAttachments,
  type AttachedDocument,
  type PreparedImage,
} from "./attachments";
import { joinDictation, useDictation } from "./dictation";
import { toggleSource, SOURCE_KINDS, type SourceKind } from "./sources";

/** The tallest the text box grows before it scrolls, in pixels. */
export const MAX_BOX_HEIGHT = 220;

export type SendMessage = (text: string, images: PreparedImage[], documents: ExtractedText[]) => void;

// ---- the drop zone ----

function carriesFiles(e: DragEvent): boolean {
  return [...(e.dataTransfer?.types ?? [])].includes("Files");
}

/** Drag handlers for a page's container, and whether files are being dragged over it. */
export function useFileDrop(add: (files: Iterable<File>) => void) {
  const [dragging, setDragging] = useState(false);
  const depth = useRef(0);
  const handlers = {
    onDragEnter: (e: DragEvent) => {
      if (!carriesFiles(e)) return;
      e.preventDefault();
      depth.current++;
      setDragging(true);
    },
    onDragOver: (e: DragEvent) => {
      if (!carriesFiles(e)) return;
      e.preventDefault();
      e.dataTransfer.dropEffect = "copy";
    },
    onDragLeave: (e: DragEvent) => {
      if (!carriesFiles(e)) return;
      depth.current = Math.max(0, depth.current - 1);
      if (depth.current === 0) setDragging(false);
    },
    onDrop: (e: DragEvent) => {
      if (!carriesFiles(e)) return;
      e.preventDefault();
      depth.current = 0;
      setDragging(false);
      add([...e.dataTransfer.files]);
    },
  };
  return { handlers, dragging };
}

export function DropOverlay() {
  const { t } = useTranslation();
  return (
    <div
      className="pointer-events-none absolute inset-3 z-20 flex items-center justify-center rounded-xl border-2 border-dashed border-primary bg-background/85 text-sm font-medium text-primary"
      data-testid="camada-de-soltar"
    >
      {t("chat.dropImage")}
    </div>
  );
}

// ---- sources menu ----

export function SourcesMenu({ sources, onChange }: { sources: readonly SourceKind[]; onChange: (sources: SourceKind[]) => void }) {
  const { t } = useTranslation();
  const n = sources.length;
  return (
    <MenuRoot>
      <HoverCard title={n > 0 ? t("chat.searchOn", { count: n }) : t("chat.searchMenu")} description={t("chat.card.search")} side="top">
        <MenuTrigger asChild>
          <button
            type="button"
            data-testid="menu-de-fontes"
            aria-label={n > 0 ? t("chat.searchOn", { count: n }) : t("chat.searchMenu")}
            className={`relative flex h-8 w-8 items-center justify-center rounded-md focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring ${
              n > 0 ? "bg-primary/10 text-primary" : "text-muted-foreground hover:bg-accent hover:text-foreground"
            }`}
          >
            <Library className="h-4 w-4" aria-hidden />
            {n > 0 && (
              <span
                data-testid="contagem-de-fontes"
                className="absolute -right-1 -top-1 flex h-4 min-w-4 items-center justify-center rounded-full bg-primary px-1 text-[10px] font-semibold text-primary-foreground"
              >
                {n}
              </span>
            )}
          </button>
        </MenuTrigger>
      </HoverCard>
      <MenuContent side="top" align="start">
        <MenuLabel>{t("chat.searchIn")}</MenuLabel>
        {SOURCE_KINDS.map((kind) => (
          <MenuCheckItem
            key={kind}
            checked={sources.includes(kind)}
            onSelect={(e) => {
              // The menu stays open so several kinds can be checked in a row.
              e?.preventDefault();
              onChange(toggleSource(sources, kind));
            }}
          >
            <span data-testid="fonte" data-kind={kind}>
              {t(`chat.sourceKind.${kind}`)}
            </span>
          </MenuCheckItem>
        ))}
        <MenuSeparator />
        <DropdownMenu.Label className="max-w-[16rem] px-2 py-1.5 text-xs text-muted-foreground">{t("chat.searchHint")}</DropdownMenu.Label>
      </MenuContent>
    </MenuRoot>
  );
}

// ---- attachment chips ----

function DocumentChip({ doc, onRemove }: { doc: AttachedDocument; onRemove: () => void }) {
  const { t, i18n } = useTranslation();
  const Icon = documentIcon(doc.name, doc.record?.kind);
  const size = readableSize(doc.size, i18n.language);
  const line =
    doc.state === "lendo"
      ? t("chat.fileReading")
      : doc.state === "erro"
        ? errorTextFrom(t, ["chat.fileErrorShort."], doc.error ?? "", "chat.fileErrorShort.arquivo_quebrado")
        : doc.record?.cut
          ? t("chat.fileCut", { size })
          : size;
  return (
    <div
      data-testid="chip-de-documento"
      data-state={doc.state}
      className={`relative flex h-16 w-60 shrink-0 items-center gap-2 rounded-lg border bg-background px-2 ${
        doc.state === "erro" ? "border-destructive" : "border-border"
      }`}
    >
      {doc.state === "lendo" ? (
        <Loader2 className="h-6 w-6 shrink-0 animate-spin text-muted-foreground motion-reduce:animate-none" aria-hidden />
      ) : (
        <Icon className="h-6 w-6 shrink-0 text-muted-foreground" aria-hidden />
      )}
      <span className="min-w-0 flex-1">
        <span className="block truncate text-sm">{doc.name}</span>
        <span className={`block truncate text-xs ${doc.state === "erro" ? "text-danger" : "text-muted-foreground"}`} data-testid="linha-do-documento">
          {line}
        </span>
      </span>
      <HoverCard title={t("chat.removeFile")} description={t("chat.card.removeFile")}>
        <button
          type="button"
          aria-label={t("chat.removeFile")}
          onClick={onRemove}
          className="absolute -right-1.5 -top-1.5 rounded-full border border-border bg-background p-0.5 text-muted-foreground hover:text-foreground"
        >
          <X className="h-3 w-3" aria-hidden />
        </button>
      </HoverCard>
    </div>
  );
}

// ---- the composer ----

export function ChatComposer({
  attachments,
  busy,
  onSend,
  sources,
  onSourcesChange,
  autoFocus = false,
}: {
  attachments: MessageAttachments;
  /** The chat's answer is streaming. */
  busy: boolean;
  onSend: SendMessage;
  sources: readonly SourceKind[];
  onSourcesChange: (sources: SourceKind[]) => void;
  autoFocus?: boolean;
}) {
  const { t, i18n } = useTranslation();
  const [text, setText] = useState("");
  const box = useRef<HTMLTextAreaElement>(null);
  const picker = useRef<HTMLInputElement>(null);
  const dictation = useDictation();
  const base = useRef("");
  const sendWhenDone = useRef(false);
  const shown = dictation.active ? joinDictation(base.current, dictation.text) : text;

  useEffect(() => {
    if (autoFocus) box.current?.focus();
  }, [autoFocus]);

  // The box grows with its text up to its tallest, then scrolls.
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${Math.min(el.scrollHeight, MAX_BOX_HEIGHT)}px`;
  }, [shown]);

  const send = useCallback(
    (what: string) => {
      if (!canSend(what, attachments, busy)) return;
      onSend(what.trim(), attachments.images, attachments.readFiles);
      setText("");
      attachments.clear();
    },
    [attachments, busy, onSend],
  );

  // A dictation that ended leaves its text in the box, and sends it when send was asked for.
  const previousState = useRef(dictation.state);
  useEffect(() => {
    const before = previousState.current;
    previousState.current = dictation.state;
    if (before === "parado" || dictation.state !== "parado") return;
    const joined = joinDictation(base.current, dictation.text);
    setText(joined);
    box.current?.focus();
    if (sendWhenDone.current) {
      sendWhenDone.current = false;
      send(joined);
    }
  }, [dictation.state, dictation.text, send]);

  const requestSend = () => {
    if (dictation.active) {
      if (busy || dictation.state !== "ouvindo") return;
      sendWhenDone.current = true;
      dictation.stop();
      return;
    }
    send(text);
  };

  const handleKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Escape" && dictation.active) {
      e.preventDefault();
      dictation.stop();
      return;
    }
    if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      requestSend();
    }
  };

  const handlePaste = (e: ClipboardEvent<HTMLTextAreaElement>) => {
    const files = [...(e.clipboardData?.files ?? [])];
    if (files.length === 0) return;
    e.preventDefault();
    attachments.add(files);
  };

  const toggleDictation = () => {
    if (dictation.active) {
      dictation.stop();
      return;
    }
    base.current = text;
    sendWhenDone.current = false;
    box.current?.focus();
    dictation.start(i18n.language);
  };

  const full = attachments.images.length >= MAX_IMAGES && attachments.documents.length >= MAX_DOCUMENTS;
  const sendEnabled = dictation.active ? !busy && dictation.state === "ouvindo" : canSend(text, attachments, busy);
  const failed = attachments.documents.filter((d) => d.state === "erro");
  const halo = 1 + Math.min(1, dictation.level * 3) * 0.45;

  return (
    <div className="flex flex-col gap-1.5" data-testid="caixa-do-chat">
      {/* Focus shows as every field's ring, drawn around the whole box. */}
      <div className="flex flex-col gap-2 rounded-2xl border border-border bg-card p-2 shadow-sm focus-within:outline focus-within:outline-2 focus-within:outline-offset-2 focus-within:outline-ring">
        {(attachments.images.length > 0 || attachments.documents.length > 0) && (
          <div className="flex flex-wrap gap-2 pb-1 pr-1.5 pt-1.5" data-testid="anexos">
            {attachments.documents.map((d) => (
              <DocumentChip key={d.key} doc={d} onRemove={() => attachments.removeDocument(d.key)} />
            ))}
            {attachments.images.map((img, i) => (
              <div key={`${i}:${img.name}`} className="relative h-16 w-16 shrink-0" data-testid="miniatura">
                <img src={img.url} alt={img.name} className="h-16 w-16 rounded-lg border border-border object-cover" />
                <HoverCard title={t("chat.removeImage")} description={t("chat.card.removeImage")}>
                  <button
                    type="button"
                    aria-label={t("chat.removeImage")}
                    onClick={() => attachments.remove(i)}
                    className="absolute -right-1.5 -top-1.5 rounded-full border border-border bg-background p-0.5 text-muted-foreground hover:text-foreground"
                  >
                    <X className="h-3 w-3" aria-hidden />
                  </button>
                </HoverCard>
              </div>
            ))}
          </div>
        )}
        <textarea
          ref={box}
          data-testid="texto-do-chat"
          rows={1}
          value={shown}
          readOnly={dictation.active}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={handleKeyDown}
          onPaste={handlePaste}
          placeholder={dictation.active ? t("chat.dictation.listening") : t("chat.placeholder")}
          aria-label={t("chat.placeholder")}
          className="max-h-[220px] min-h-[2.5rem] w-full resize-none overflow-y-auto bg-transparent px-2 py-1.5 text-sm outline-none placeholder:text-muted-foreground"
        />
        <div className="flex items-center gap-1">
          <HoverCard title={t("chat.attachFile")} description={t("chat.card.attach")} side="top">
            <button
              type="button"
              data-testid="anexar"
              aria-label={t("chat.attachFile")}
              disabled={full}
              onClick={() => picker.current?.click()}
              className="flex h-8 w-8 items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-foreground disabled:opacity-50"
            >
              <Paperclip className="h-4 w-4" aria-hidden />
            </button>
          </HoverCard>
          <input
            ref={picker}
            type="file"
            multiple
            accept={ACCEPTED_FILES}
            hidden
            data-testid="seletor-de-arquivos"
            onChange={(e) => {
              attachments.add([...(e.target.files ?? [])]);
              // Reset, so the same file can be chosen again.
              e.target.value = "";
            }}
          />
          <HoverCard
            title={dictation.active ? t("chat.dictation.stop") : t("chat.dictation.start")}
            description={dictation.active ? t("chat.card.dictationStop") : t("chat.card.dictationStart")}
            side="top"
          >
            <button
              type="button"
              data-testid="ditar"
              data-state={dictation.state}
              aria-label={dictation.active ? t("chat.dictation.stop") : t("chat.dictation.start")}
              disabled={dictation.state === "terminando"}
              onClick={toggleDictation}
              className="relative flex h-8 w-8 items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-foreground disabled:opacity-50"
            >
              {dictation.state === "parado" ? (
                <Mic className="h-4 w-4" aria-hidden />
              ) : dictation.state === "abrindo" ? (
                <Loader2 className="h-4 w-4 animate-spin motion-reduce:animate-none" aria-hidden />
              ) : (
                <>
                  <span
                    aria-hidden
                    data-testid="halo"
                    className="absolute inset-1 rounded-full bg-red-500/30 transition-transform duration-100"
                    style={{ transform: `scale(${halo})` }}
                  />
                  <Square className="relative h-3.5 w-3.5 fill-red-600 text-red-600" aria-hidden />
                </>
              )}
            </button>
          </HoverCard>
          <span className="mx-0.5 h-5 w-px bg-border" aria-hidden />
          <SourcesMenu sources={sources} onChange={onSourcesChange} />
          <span className="flex-1" />
          <HoverCard title={t("chat.send")} description={t("chat.card.send")} side="top">
            <button
              type="button"
              data-testid="enviar"
              aria-label={t("chat.send")}
              disabled={!sendEnabled}
              onClick={requestSend}
              className="flex h-8 w-8 items-center justify-center rounded-full bg-primary text-primary-foreground hover:bg-primary/90 disabled:cursor-not-allowed disabled:opacity-40"
            >
              <ArrowUp className="h-4 w-4" aria-hidden />
            </button>
          </HoverCard>
        </div>
      </div>
      <div className="flex flex-col gap-0.5 px-2 text-xs" data-testid="linhas-da-caixa" aria-live="polite">
        {dictation.active && <p className="text-muted-foreground">{t(`chat.dictation.${dictation.state}`)}</p>}
        {!dictation.active && dictation.notice && (
          <p className={dictation.notice.kind === "erro" ? "text-danger" : "text-muted-foreground"} data-testid="aviso-do-ditado">
            {dictation.notice.kind === "erro"
              ? errorTextFrom(t, ["chat.dictation.errors."], dictation.notice.code, "chat.dictation.errors.dictation_failed")
              : t(`chat.dictation.ended.${dictation.notice.code}`)}
          </p>
        )}
        {attachments.notice && (
          <p className="text-danger" data-testid="aviso-dos-anexos">
            {errorTextFrom(t, ["chat.errors."], attachments.notice, "chat.errors.arquivo_quebrado")}
          </p>
        )}
        {failed.length > 0 && (
          <ul className="text-danger" data-testid="documentos-falhos">
            {failed.map((d) => (
              <li key={d.key}>{`${d.name}: ${errorTextFrom(t, ["chat.errors."], d.error ?? "", "chat.errors.arquivo_quebrado")}`}</li>
            ))}
          </ul>
        )}
      </div>
    </div>
  );
}
