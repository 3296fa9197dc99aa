// Asking the AI about this meeting: a question bar in the page's footer and, above it, the
// meeting's question thread with the answer being written, the agent's phase and the last error.
import { AnimatePresence, motion } from "framer-motion";
import { ArrowUp, MessageCircle, Trash2, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { AiMarkdown } from "../ai/AiMarkdown";
import { WaitingOrbit } from "../ai/WaitingOrbit";
import { errorText, errorTextFrom } from "../i18n/errors";
import { useMeetingQuestions, type WhiteboardTexts } from "./useMeetingQuestions";

export const QUICK_PROMPTS = ["followUpEmail", "listTasks", "longerNotes", "tldr"] as const;

export function MeetingQuestions({ meetingId, whiteboardTexts }: { meetingId: string; whiteboardTexts?: WhiteboardTexts }) {
  const { t } = useTranslation();
  const thread = useMeetingQuestions(meetingId, whiteboardTexts);
  const { messages, streaming, running, phase, error } = thread;
  const [open, setOpen] = useState(false);
  const [text, setText] = useState("");
  const root = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLInputElement>(null);
  const marker = useRef<HTMLDivElement>(null);

  // A press anywhere outside the bar and the panel closes the panel.
  useEffect(() => {
    if (!open) return;
    const onPress = (event: PointerEvent) => {
      if (event.target instanceof Node && root.current?.contains(event.target)) return;
      setOpen(false);
    };
    document.addEventListener("pointerdown", onPress);
    return () => document.removeEventListener("pointerdown", onPress);
  }, [open]);

  useEffect(() => {
    if (open) field.current?.focus();
  }, [open]);

  // The newest line in view whenever the thread grows.
  useEffect(() => {
    if (open) marker.current?.scrollIntoView?.({ block: "end" });
  }, [open, messages.length, streaming]);

  const send = () => {
    if (running || text.trim() === "") return;
    thread.ask(text);
    setText("");
  };

  const empty = messages.length === 0 && streaming === "";

  return (
    <div ref={root} className="relative min-w-0" data-testid="perguntas-da-reuniao">
      <AnimatePresence>
        {open && (
          <motion.section
            key="painel"
            role="region"
            aria-label={t("meetings.chat")}
            initial={{ opacity: 0, y: 24 }}
            animate={{ opacity: 1, y: 0 }}
            exit={{ opacity: 0, y: 16 }}
            transition={{ duration: 0.18 }}
            className="absolute bottom-full right-0 mb-2 flex w-[min(30rem,calc(100vw-2rem))] flex-col rounded-xl border border-border bg-card shadow-xl"
            data-testid="painel-perguntas"
          >
            <header className="flex items-center gap-2 border-b border-border px-3 py-2">
              <MessageCircle className="h-4 w-4 text-muted-foreground" aria-hidden />
              <h2 className="flex-1 text-sm font-medium">{t("meetings.chat")}</h2>
              {messages.length > 0 && (
                <button
                  type="button"
                  className="header-button"
                  aria-label={t("meetings.clearChat")}
                  title={t("meetings.clearChat")}
                  onClick={thread.clear}
                >
                  <Trash2 className="h-4 w-4" aria-hidden />
                </button>
              )}
              <button type="button" className="header-button" aria-label={t("common.close")} onClick={() => setOpen(false)}>
                <X className="h-4 w-4" aria-hidden />
              </button>
            </header>
            <div className="max-h-[24rem] min-h-[9rem] overflow-y-auto px-3 py-2" data-testid="corpo-perguntas">
              {empty ? (
                <p className="flex min-h-[8rem] items-center justify-center px-4 text-center text-sm text-muted-foreground">
                  {t("meetings.chatEmpty")}
                </p>
              ) : (
                <ol className="flex flex-col gap-3" aria-live="polite">
                  {messages.map((m) =>
                    m.role === "user" ? (
                      <li key={m.id} className="ml-10 self-end whitespace-pre-wrap rounded-2xl rounded-br-sm bg-primary px-3 py-2 text-sm text-primary-foreground">
                        {m.text}
                      </li>
                    ) : (
                      <li key={m.id}>
                        <AiMarkdown text={m.text} />
                      </li>
                    ),
                  )}
                  {streaming !== "" && (
                    <li aria-busy={running} data-testid="resposta-em-curso">
                      <AiMarkdown text={streaming} streaming />
                    </li>
                  )}
                </ol>
              )}
              {running && streaming === "" && (
                <p className="mt-2 flex items-center gap-2 text-sm text-muted-foreground" role="status" data-testid="fase-pergunta">
                  <WaitingOrbit />
                  {errorTextFrom(t, ["meetings.phase."], phase, "meetings.generating")}
                </p>
              )}
              {error !== null && (
                <p role="alert" className="mt-2 text-sm text-destructive" data-testid="erro-pergunta">
                  {errorText(t, "meetings", error)}
                </p>
              )}
              {empty && (
                <div className="mt-2 flex flex-wrap gap-1.5" data-testid="atalhos-perguntas">
                  {QUICK_PROMPTS.map((p) => (
                    <button
                      key={p}
                      type="button"
                      disabled={running}
                      className="rounded-full border border-border px-3 py-1 text-xs hover:bg-accent disabled:opacity-50"
                      onClick={() => thread.ask(t(`meetings.quickAsk.${p}`))}
                    >
                      {t(`meetings.quick.${p}`)}
                    </button>
                  ))}
                </div>
              )}
              <div ref={marker} aria-hidden />
            </div>
          </motion.section>
        )}
      </AnimatePresence>
      <div className="flex min-w-0 items-center gap-1 rounded-full border-2 border-border bg-card p-1 shadow-lg">
        <input
          ref={field}
          value={text}
          aria-label={t("meetings.chat")}
          placeholder={t("meetings.askAnything")}
          onFocus={() => setOpen(true)}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && !e.nativeEvent.isComposing) {
              e.preventDefault();
              send();
            }
          }}
          className="h-8 w-56 min-w-0 shrink rounded-full bg-transparent px-3 text-sm outline-none placeholder:text-muted-foreground"
        />
        <button
          type="button"
          aria-label={t("meetings.send")}
          title={t("meetings.send")}
          disabled={running || text.trim() === ""}
          onClick={send}
          className="flex h-8 w-8 items-center justify-center rounded-full bg-primary text-primary-foreground disabled:opacity-40"
        >
          <ArrowUp className="h-4 w-4" aria-hidden />
        </button>
      </div>
    </div>
  );
}
