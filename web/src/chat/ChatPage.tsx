// The page of one chat: its stored messages, the message just sent until it is stored, the
// answer streaming in, the phase of the answer, each failed answer under its question with a way
// to ask it again, and the composer. The answers live in the stream store, so leaving the page
// and coming back finds them further along.
import * as Dialog from "@radix-ui/react-dialog";
import { Eraser, RotateCcw } from "lucide-react";
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useAnswer } from "../ai/answerStream";
import { WaitingOrbit } from "../ai/WaitingOrbit";
import { chatClear, chatMessages, chatSend, type ExtractedText, type StoredChatMessage } from "../generated/commands";
import { errorCode, errorTextFrom } from "../i18n/errors";
import { trackServer } from "../shell/connection";
import { useRouter } from "../shell/router";
import { ConfirmDialog } from "../ui/ConfirmDialog";
import { FailedSection } from "../ui/FailedSection";
import { HoverCard } from "../ui/HoverCard";
import { documentIcon, readableSize, useAttachments, type PreparedImage } from "./attachments";
import { ChatComposer, DropOverlay, useFileDrop } from "./ChatComposer";
import { askedAgainIds, chatAnswers, clearChatAnswers, markAskedAgain, type ChatFailure, type ChatQuestion } from "./stream";
import { sourcesOf, storeSources, type SourceKind } from "./sources";
import { fetchImage, cachedImage, hasFirstMessage, takeFirstMessage } from "./queue";
import { AnswerSources } from "./AnswerSources";
import { ChatAnswer, usePartialPerFrame } from "./ChatAnswer";
import { threadItems } from "./thread";
import { useChatTree } from "./useChatTree";

/** Within this many pixels of the bottom the list keeps following new text. */
export const NEAR_BOTTOM_PX = 120;
/** How many of the latest messages a chat opens with, and how many more each scroll up brings. */
export const MESSAGES_PER_PAGE = 60;
/** Within this many pixels of the top, older messages are drawn. */
const NEAR_TOP_PX = 400;

interface ShownDocument {
  name: string;
  kind: string;
  size: number;
  cut: boolean;
}

function DocumentCard({ doc }: { doc: ShownDocument }) {
  const { t, i18n } = useTranslation();
  const Icon = documentIcon(doc.name, doc.kind);
  const size = readableSize(doc.size, i18n.language);
  return (
    <div className="flex w-56 items-center gap-2 rounded-lg border border-border bg-background px-2 py-1.5 text-left" data-testid="cartao-de-documento">
      <Icon className="h-5 w-5 shrink-0 text-muted-foreground" aria-hidden />
      <span className="min-w-0">
        <span className="block truncate text-xs font-medium">{doc.name}</span>
        <span className="block truncate text-[11px] text-muted-foreground">{doc.cut ? t("chat.fileCut", { size }) : size}</span>
      </span>
    </div>
  );
}

/** Calls `aoVer` once the element first comes near the view (at once where nothing can tell). */
function useWhenVisible(onSeen: () => void): (el: HTMLElement | null) => void {
  const latest = useRef(onSeen);
  latest.current = onSeen;
  const observer = useRef<IntersectionObserver | null>(null);
  return useCallback((el: HTMLElement | null) => {
    observer.current?.disconnect();
    observer.current = null;
    if (!el) return;
    if (typeof IntersectionObserver === "undefined") {
      latest.current();
      return;
    }
    const o = new IntersectionObserver(
      (entries) => {
        if (entries.some((v) => v.isIntersecting)) {
          o.disconnect();
          latest.current();
        }
      },
      { rootMargin: "600px 0px" },
    );
    o.observe(el);
    observer.current = o;
  }, []);
}

/** A stored image: fetched through the cache once it comes into view, a pulsing tile meanwhile. */
function StoredImage({ id, name, onOpen }: { id: number; name: string; onOpen: (url: string) => void }) {
  const [url, setUrl] = useState(() => cachedImage(id));
  const alive = useRef(true);
  useEffect(
    () => () => {
      alive.current = false;
    },
    [],
  );
  const ref = useWhenVisible(() => {
    if (url !== undefined) return;
    fetchImage(id).then(
      (u) => alive.current && setUrl(u),
      (error: unknown) => console.warn("[chat] imagem não carregou:", error),
    );
  });
  if (url === undefined) {
    return <span ref={ref} className="block h-28 w-28 animate-pulse rounded-lg bg-muted motion-reduce:animate-none" data-testid="imagem-carregando" />;
  }
  return <ImageButton url={url} name={name} onOpen={onOpen} />;
}

function ImageButton({ url, name, onOpen }: { url: string; name: string; onOpen: (url: string) => void }) {
  return (
    <button type="button" onClick={() => onOpen(url)} className="overflow-hidden rounded-lg border border-border" data-testid="imagem-da-mensagem">
      <img src={url} alt={name} className="h-28 max-w-[14rem] object-cover" />
    </button>
  );
}

function UserBubble({ images, documents, text, pending }: { images: ReactNode; documents: ShownDocument[]; text: string; pending?: boolean }) {
  return (
    <div className="flex justify-end" data-testid={pending ? "mensagem-pendente" : "mensagem-do-usuario"}>
      <div className="flex max-w-[85%] flex-col items-end gap-1.5">
        {images}
        {documents.length > 0 && (
          <div className="flex flex-wrap justify-end gap-1.5">
            {documents.map((d, i) => (
              <DocumentCard key={i} doc={d} />
            ))}
          </div>
        )}
        {text && <div className="whitespace-pre-wrap break-words rounded-2xl bg-primary/10 px-3.5 py-2 text-sm">{text}</div>}
      </div>
    </div>
  );
}

const MessageView = memo(function MessageView({ m, onOpenImage }: { m: StoredChatMessage; onOpenImage: (url: string) => void }) {
  if (m.role === "user") {
    return (
      <div className="[content-visibility:auto] [contain-intrinsic-size:auto_4rem]">
        <UserBubble
          text={m.text}
          documents={m.files}
          images={
            m.images.length > 0 && (
              <div className="flex flex-wrap justify-end gap-1.5">
                {m.images.map((img) => (
                  <StoredImage key={img.id} id={img.id} name={img.name} onOpen={onOpenImage} />
                ))}
              </div>
            )
          }
        />
      </div>
    );
  }
  return (
    <div className="[content-visibility:auto] [contain-intrinsic-size:auto_8rem]" data-testid="mensagem-do-assistente">
      <ChatAnswer text={m.text} messageId={m.id} />
      <AnswerSources text={m.text} sources={m.sources} />
    </div>
  );
});

/** The answer streaming in, drawn once per display frame; `onDraw` runs after each. */
export function LiveAnswer({ chatId, onDraw }: { chatId: string; onDraw: () => void }) {
  const partial = usePartialPerFrame(chatId);
  useLayoutEffect(() => onDraw(), [partial, onDraw]);
  if (partial === "") return null;
  return (
    <div data-testid="resposta-ao-vivo">
      <ChatAnswer text={partial} streaming />
    </div>
  );
}

/** A question not stored (yet, or ever), drawn from what was sent. */
function QuestionBubble({ question, pending, onOpenImage }: { question: ChatQuestion; pending?: boolean; onOpenImage: (url: string) => void }) {
  const { t } = useTranslation();
  return (
    <UserBubble
      pending={pending}
      text={question.text}
      documents={question.documents.map((d) => ({ name: d.name, kind: d.kind, size: d.size, cut: d.cut }))}
      images={
        question.images.length > 0 && (
          <div className="flex flex-wrap justify-end gap-1.5">
            {question.images.map((img, i) => (
              <ImageButton key={i} url={img.url} name={t("chat.image")} onOpen={onOpenImage} />
            ))}
          </div>
        )
      }
    />
  );
}

/** The text of a failed answer: the chat's own for its code, else the meetings' one, else the chat's general one. */
function useFailureText(): (code: string) => string {
  const { t } = useTranslation();
  return (code) => errorTextFrom(t, ["chat.errors.", "meetings.errors."], code, "chat.errors.unknown");
}

/** A failed answer's line, under its question, with a button that asks the question again. */
function FailureLine({ code, onRetry, retryDisabled }: { code: string; onRetry?: () => void; retryDisabled?: boolean }) {
  const { t } = useTranslation();
  const text = useFailureText();
  return (
    <FailedSection
      layout="line"
      testId="erro-do-chat"
      code={code}
      message={text(code)}
      onRetry={onRetry}
      retryDisabled={retryDisabled}
      retryIcon={RotateCcw}
      retryLabel={t("common.retry")}
    />
  );
}

/** A refusal's text as a code: the short code itself, or "unknown" for anything else (a dispatcher's message, a lost call). */
function refusalCode(error: unknown): string {
  const code = errorCode(error);
  return code !== null && /^[a-z0-9_]+$/.test(code) ? code : "unknown";
}

export function ChatPage({ chatId }: { chatId: string }) {
  const { t } = useTranslation();
  const { go } = useRouter();
  const tree = useChatTree();
  const chat = tree?.itemById.get(chatId);
  // Asked from the home, the conversation goes on in this page's box: it takes the focus.
  const [askedFromHome] = useState(() => hasFirstMessage(chatId));
  const running = useAnswer(chatAnswers, chatId, (e) => e.running);
  const phase = useAnswer(chatAnswers, chatId, (e) => e.phase);
  const question = useAnswer(chatAnswers, chatId, (e) => e.question);
  const failures = useAnswer(chatAnswers, chatId, (e) => e.failures);
  // A failure that ended no answer of this page (another window's, or one from before a reload).
  const otherError = useAnswer(chatAnswers, chatId, (e) => (e.running || e.ended !== 0 ? null : e.error));
  const version = useAnswer(chatAnswers, chatId, (e) => e.version);
  const hasPartial = useAnswer(chatAnswers, chatId, (e) => e.partial !== "" && e.error === null);
  const [messages, setMessages] = useState<StoredChatMessage[]>([]);
  const [confirmingClear, setConfirmingClear] = useState(false);
  const [enlarged, setEnlarged] = useState<string | null>(null);
  const attachments = useAttachments();
  const drop = useFileDrop(attachments.add);
  const [sources, setSources] = useState<SourceKind[]>(() => sourcesOf(chatId));
  const sourcesNow = useRef(sources);
  sourcesNow.current = sources;
  const changeSources = useCallback(
    (novas: SourceKind[]) => {
      setSources(novas);
      storeSources(chatId, novas);
    },
    [chatId],
  );

  // ---- loading ----
  const generation = useRef(0);
  useEffect(() => {
    const mine = ++generation.current;
    chatMessages({ chatId }).then(
      (list) => {
        if (mine === generation.current) setMessages(list);
      },
      (e: unknown) => console.warn("[chat] conversa não carregou:", e),
    );
  }, [chatId, version]);
  useEffect(
    () => () => {
      generation.current++;
    },
    [],
  );

  // The message just sent shows until the stored list holds a newer user message.
  const pending = running && question !== null && !messages.some((m) => m.role === "user" && m.id > question.after) ? question : null;
  const items = useMemo(() => threadItems(messages, failures, askedAgainIds(chatId)), [messages, failures, chatId]);

  // ---- scrolling ----
  // A long chat opens with its latest messages; older ones are drawn as the user scrolls up,
  // the view kept where it was.
  const [shownCount, setShownCount] = useState(MESSAGES_PER_PAGE);
  const first = Math.max(0, messages.length - shownCount);
  const firstShownId = messages[first]?.id;
  const firstItem = first === 0 ? 0 : Math.max(0, items.findIndex((item) => item.kind === "message" && item.message.id >= (firstShownId ?? 0)));
  const list = useRef<HTMLDivElement>(null);
  const pinned = useRef(true);
  const heightBefore = useRef<number | null>(null);
  const scrollToEnd = useCallback(() => {
    const el = list.current;
    if (el && pinned.current) el.scrollTop = el.scrollHeight;
  }, []);
  useLayoutEffect(scrollToEnd, [messages, pending, running, failures, scrollToEnd]);
  useLayoutEffect(() => {
    const el = list.current;
    if (el && heightBefore.current !== null) el.scrollTop += el.scrollHeight - heightBefore.current;
    heightBefore.current = null;
  }, [shownCount]);
  const handleScroll = () => {
    const el = list.current;
    if (!el) return;
    pinned.current = el.scrollHeight - el.scrollTop - el.clientHeight < NEAR_BOTTOM_PX;
    if (el.scrollTop < NEAR_TOP_PX && first > 0 && heightBefore.current === null) {
      heightBefore.current = el.scrollHeight;
      setShownCount((n) => n + MESSAGES_PER_PAGE);
    }
  };

  // ---- sending ----
  const lastId = useRef(0);
  lastId.current = messages.reduce((max, m) => Math.max(max, m.id), 0);
  const send = useCallback(
    (text: string, images: PreparedImage[], documents: ExtractedText[]) => {
      if (chatAnswers.entry(chatId).running) return;
      pinned.current = true;
      const trimmed = text.trim();
      const run = chatAnswers.start(chatId, { text: trimmed, images, documents, after: lastId.current });
      trackServer(
        chatSend({
          chatId,
          text: trimmed,
          images: images.map((i) => ({ name: i.name, mime: i.mime, data: i.data })),
          documents,
          search: sourcesNow.current,
        }),
      ).catch((e: unknown) => {
        // A refusal the stream never reported (bad arguments, a lost call, a task that died)
        // would leave the answer running until a reload.
        console.warn("[chat] resposta recusada:", e);
        chatAnswers.reject(chatId, run, refusalCode(e));
      });
    },
    [chatId],
  );

  // Asking a failed question again: a stored one is sent again without its documents (they are
  // the chat's now, and the AI reads them) and is no longer drawn; one never stored goes whole.
  const retry = (failure: ChatFailure, stored: StoredChatMessage | null) => {
    const asked = failure.question;
    if (!asked || chatAnswers.entry(chatId).running) return;
    chatAnswers.dismiss(chatId, failure.run);
    if (stored) markAskedAgain(chatId, stored.id);
    send(asked.text, asked.images, stored ? [] : asked.documents);
  };

  // The home's first message for this chat is sent at once, once.
  useEffect(() => {
    const firstMessage = takeFirstMessage(chatId);
    if (firstMessage) send(firstMessage.text, firstMessage.images, firstMessage.documents);
  }, [chatId, send]);

  const clear = () => {
    setConfirmingClear(false);
    chatClear({ chatId }).then(
      () => clearChatAnswers(chatId),
      (e: unknown) => console.warn("[chat] não deu para limpar:", e),
    );
  };

  if (tree && !chat) {
    return (
      <div className="flex flex-1 flex-col items-center justify-center gap-3 p-8 text-center" data-testid="chat-sumiu">
        <p className="text-sm text-muted-foreground">{t("chat.gone")}</p>
        <button
          type="button"
          onClick={() => go({ kind: "nav", navId: "chat" })}
          className="rounded-md border border-border px-3 py-1.5 text-sm hover:bg-accent"
        >
          {t("chat.backToChat")}
        </button>
      </div>
    );
  }

  const title = chat?.title ?? "";
  return (
    <div className="relative flex h-full min-h-0 flex-1 flex-col" data-testid="pagina-do-chat" {...drop.handlers}>
      <header className="flex shrink-0 items-center gap-2 border-b border-border px-6 py-2.5">
        <h1 className={`min-w-0 flex-1 truncate font-display text-lg ${title ? "" : "text-muted-foreground"}`} data-testid="titulo-do-chat">
          {title || t("chat.untitled")}
        </h1>
        <HoverCard title={t("chat.clear")} description={t("chat.card.clear")}>
          <button
            type="button"
            data-testid="limpar-chat"
            aria-label={t("chat.clear")}
            disabled={messages.length === 0 || running}
            onClick={() => setConfirmingClear(true)}
            className="flex h-8 w-8 items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-foreground disabled:opacity-40"
          >
            <Eraser className="h-4 w-4" aria-hidden />
          </button>
        </HoverCard>
      </header>
      <div ref={list} onScroll={handleScroll} className="min-h-0 flex-1 overflow-y-auto" data-testid="lista-do-chat">
        <div className="mx-auto flex w-full max-w-[48rem] flex-col gap-4 px-6 py-6">
          {items.slice(firstItem).map((item) =>
            item.kind === "message" ? (
              <MessageView key={item.message.id} m={item.message} onOpenImage={setEnlarged} />
            ) : (
              <div key={`falha-${item.failure.run}`} className="flex flex-col gap-2" data-testid="resposta-que-falhou">
                {item.stored === null && item.failure.question && <QuestionBubble question={item.failure.question} onOpenImage={setEnlarged} />}
                <FailureLine code={item.failure.code} retryDisabled={running} onRetry={item.failure.question ? () => retry(item.failure, item.stored) : undefined} />
              </div>
            ),
          )}
          {pending && <QuestionBubble pending question={pending} onOpenImage={setEnlarged} />}
          <LiveAnswer chatId={chatId} onDraw={scrollToEnd} />
          {running && !hasPartial && (
            <p role="status" className="flex items-center gap-2 text-sm text-muted-foreground" data-testid="fase-do-chat">
              <WaitingOrbit />
              {errorTextFrom(t, ["chat.phase.", "meetings.phase."], phase, "meetings.generating")}
            </p>
          )}
          {otherError !== null && <FailureLine code={otherError} />}
        </div>
      </div>
      <div className="mx-auto w-full max-w-[48rem] shrink-0 px-6 pb-4">
        <ChatComposer attachments={attachments} busy={running} onSend={send} sources={sources} onSourcesChange={changeSources} autoFocus={askedFromHome} />
      </div>
      {drop.dragging && <DropOverlay />}
      <ConfirmDialog
        open={confirmingClear}
        onOpenChange={setConfirmingClear}
        title={t("chat.clearTitle")}
        body={t("chat.clearBody")}
        cancelLabel={t("common.cancel")}
        confirmLabel={t("chat.clearConfirm")}
        onConfirm={clear}
        destructive
      />
      <Dialog.Root open={enlarged !== null} onOpenChange={(open) => !open && setEnlarged(null)}>
        <Dialog.Portal>
          <Dialog.Overlay className="fixed inset-0 z-50 bg-black/70" />
          <Dialog.Content
            className="fixed left-1/2 top-1/2 z-50 w-[min(90vw,64rem)] -translate-x-1/2 -translate-y-1/2 outline-none"
            data-testid="imagem-ampliada"
            aria-describedby={undefined}
          >
            <Dialog.Title className="sr-only">{t("chat.image")}</Dialog.Title>
            {enlarged && <img src={enlarged} alt="" className="mx-auto max-h-[80vh] max-w-full object-contain" />}
          </Dialog.Content>
        </Dialog.Portal>
      </Dialog.Root>
    </div>
  );
}
