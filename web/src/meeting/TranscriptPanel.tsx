// The transcript panel: stored and live segments as rows (newest first), search with
// highlights (a new search starts at its first match; arrows, Enter and Shift+Enter step through
// the matches), a moment brought into view, importing a .vtt file and clearing the transcript.
import { ChevronDown, ChevronUp, FileUp, Pin, PinOff, Search, Trash2, X } from "lucide-react";
import { memo, useCallback, useDeferredValue, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode, type UIEvent } from "react";
import { useTranslation } from "react-i18next";
import { useAuth } from "../auth/AuthProvider";
import { clearTranscript, importVtt, listTranscript, type MeetingVoices, type Presence } from "../generated/commands";
import { errorText } from "../i18n/errors";
import { hasCmd } from "../lib/platform";
import { useCommandData } from "../lib/useCommandData";
import { useEvent } from "../lib/useEvent";
import { ConfirmDialog } from "../ui/ConfirmDialog";
import { Avatar } from "./Avatar";
import { voiceNames } from "./records";
import { VoiceOwnerMenu } from "./VoicePicker";
import { failureText, startErrorText, useSilentMicrophone } from "./TranscriptBar";
import { ROOM_DROPPED } from "../shell/useRecording";
import {
  closestRow,
  fold,
  formatOffset,
  highlight,
  mergeRows,
  searchTerms,
  speakerName,
  type Row,
} from "./transcript";
import type { LiveTranscription } from "./useLiveTranscription";
import { IconButton } from "../ui/IconButton";

/** How long a row picked from a search or a moment stays highlighted. */
export const FLASH_MS = 4000;
/** Rows put into the page at a time, newest first: a few screens' worth, so a keystroke's
 * search redraws no more than that. */
export const ROWS_AT_ONCE = 60;
/** Within this distance of the list's end, the next rows are put in. */
const MORE_ROWS_PX = 600;
/** Whether the list is scrolled to within MORE_ROWS_PX of its last drawn row. */
const nearEnd = (el: HTMLElement) => el.scrollHeight - el.scrollTop - el.clientHeight < MORE_ROWS_PX;
/** Within this distance of the top, a new row scrolls the list back to it. */
const NEAR_TOP_PX = 80;

/** A request to show the row nearest to a moment; `seq` tells two requests apart. */
export interface MomentRequest {
  offsetMs: number;
  seq: number;
}

interface Who {
  name: string;
  email: string | null;
  image: string | null;
}

function Highlighted({ text, terms }: { text: string; terms: readonly string[] }) {
  return (
    <>
      {highlight(text, terms).map((run, i) =>
        run.hit ? (
          <mark key={i} className="rounded-sm bg-mark text-card-foreground">
            {run.text}
          </mark>
        ) : (
          run.text
        ),
      )}
    </>
  );
}

function Banner({ tone, children }: { tone: "neutral" | "error"; children: ReactNode }) {
  return (
    <div
      role={tone === "error" ? "alert" : "status"}
      className={`mx-3 mb-2 rounded-md border px-3 py-2 text-sm ${
        tone === "error" ? "border-destructive text-destructive" : "border-border text-muted-foreground"
      }`}
    >
      {children}
    </div>
  );
}

/** The microphone's silence warning inside the panel (the bar leaves it to the open panel). */
function SilentMicrophoneBanner() {
  const { t } = useTranslation();
  if (!useSilentMicrophone()) return null;
  return <Banner tone="neutral">{t("audio.silentTitle")}</Banner>;
}

/** One row of the list. A row is redrawn only when what it shows changes, and a long list is
 * drawn row by row, so a keystroke's frame never waits for the whole list. */
const TranscriptRow = memo(function TranscriptRow({
  row,
  name,
  continues,
  flashed,
  current = false,
  terms,
  who,
  meetingId,
  voices,
  attendance,
  onVoicesChanged,
  onPick,
  pickTitle,
  whoseVoice,
}: {
  row: Row;
  name: string;
  continues: boolean;
  flashed: boolean;
  /** The match the search's arrows stand on. */
  current?: boolean;
  terms: readonly string[];
  who: (row: Row, name: string) => Who;
  meetingId: string;
  voices: MeetingVoices;
  attendance: readonly Presence[];
  onVoicesChanged?: () => void;
  /** While searching: a press on the row shows it in its place. */
  onPick?: (key: string) => void;
  /** What a press on a found row does, said by its tooltip. */
  pickTitle?: string;
  /** The tooltip of a voice's name: whose voice it is. */
  whoseVoice: (label: string) => string;
}) {
  const person = who(row, name);
  const searching = onPick !== undefined;
  return (
    <li
      data-key={row.key}
      data-pending={row.pending ? "sim" : undefined}
      data-current={current ? "sim" : undefined}
      aria-current={current ? "true" : undefined}
      className={`flex gap-2 rounded-md px-1 [content-visibility:auto] [contain-intrinsic-size:auto_3rem] ${continues ? "pt-0.5" : "pt-3"} ${
        flashed ? "bg-mark outline outline-2 outline-ring" : current ? "outline outline-2 outline-ring" : ""
      } ${searching ? "cursor-pointer hover:bg-accent" : ""}`}
      title={searching ? pickTitle : undefined}
      onClick={onPick ? () => onPick(row.key) : undefined}
    >
      <span className="w-12 shrink-0 pt-0.5 text-right font-mono text-[11px] tabular-nums text-muted-foreground">{formatOffset(row.atMs)}</span>
      <span className="w-6 shrink-0">{!continues && <Avatar name={person.name} image={person.image} size={24} />}</span>
      <div className="min-w-0 flex-1">
        {!continues && (
          <div className={`text-xs font-semibold ${row.source === "me" ? "text-primary" : ""}`} title={person.email ?? undefined}>
            {row.speakerLabel && row.source !== "me" && onVoicesChanged && !searching ? (
              <VoiceOwnerMenu meetingId={meetingId} label={row.speakerLabel} title={whoseVoice(row.speakerLabel)} voices={voices} people={attendance} onVoicesChanged={onVoicesChanged}>
                <Highlighted text={name} terms={terms} />
              </VoiceOwnerMenu>
            ) : (
              <Highlighted text={name} terms={terms} />
            )}
          </div>
        )}
        <p className={`whitespace-pre-wrap text-sm ${row.pending ? "text-muted-foreground" : ""}`}>
          <Highlighted text={row.text} terms={terms} />
        </p>
      </div>
    </li>
  );
});

export function TranscriptPanel({
  meetingId,
  live,
  voices,
  attendance,
  moment,
  pinned = false,
  onPin,
  onVoicesChanged,
  onClose,
  onCleared,
}: {
  meetingId: string;
  live: LiveTranscription;
  voices: MeetingVoices;
  attendance: readonly Presence[];
  moment: MomentRequest | null;
  /** Reads the meeting's voices again (a speaker's voice was named from a row). */
  onVoicesChanged?: () => void;
  /** Pinned, the panel stays open while the user works in the note beside it. */
  pinned?: boolean;
  onPin?: (pinned: boolean) => void;
  /** `returnFocus`: the panel was closed from the keyboard or its own button, so focus goes back
   * to what opened it; a press elsewhere leaves focus where the press put it. */
  onClose: (returnFocus: boolean) => void;
  /** After the transcript was cleared (the page drops its enhanced notes). */
  onCleared: () => void;
}) {
  const { t } = useTranslation();
  const { session } = useAuth();
  const stored = useCommandData(() => listTranscript({ meetingId }), [meetingId, live.recording]);
  const [query, setQuery] = useState("");
  const [flash, setFlash] = useState<string | null>(null);
  const [importing, setImporting] = useState(false);
  const [importError, setImportError] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);
  const [clearing, setClearing] = useState(false);
  const [clearError, setClearError] = useState<string | null>(null);
  const panel = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLOListElement>(null);
  const search = useRef<HTMLInputElement>(null);
  const file = useRef<HTMLInputElement>(null);
  const flashTimer = useRef<number | undefined>(undefined);

  const { reload } = stored;
  useEvent("meeting:transcript-synced", (synced) => {
    if (synced.meetingId === meetingId) void reload();
  });

  const rows = useMemo(() => mergeRows(stored.data ?? [], live.segments), [stored.data, live.segments]);
  const names = useMemo(() => voiceNames(voices), [voices]);
  const texts = useMemo(
    () => ({ labeled: (label: string) => t("meetings.speakerLabeled", { label }), me: t("meetings.speakerMe"), them: t("meetings.speakerThem") }),
    [t],
  );
  // The list follows the typed query a moment later, so typing never waits for a long list.
  const deferredQuery = useDeferredValue(query);
  const terms = useMemo(() => searchTerms(deferredQuery), [deferredQuery]);
  const searching = terms.length > 0;
  const pickTitle = t("meetings.transcriptSeeInContext");
  const whoseVoice = useCallback((label: string) => t("meetings.whoseVoice", { label }), [t]);

  const who = useCallback(
    (row: Row, name: string): Who => {
      if (row.source === "me" && session) {
        const email = session.email.toLowerCase();
        const me = attendance.find((a) => a.email?.toLowerCase() === email);
        return { name: session.name || name, email: session.email, image: me?.image ?? null };
      }
      const personId = row.speakerLabel ? voices.matches.find((m) => m.label === row.speakerLabel)?.personId : null;
      const folded = fold(name);
      const person =
        (personId ? attendance.find((a) => a.id === personId) : undefined) ?? attendance.find((a) => fold(a.name) === folded);
      return person ? { name: person.name || name, email: person.email, image: person.image } : { name, email: null, image: null };
    },
    [attendance, session, voices.matches],
  );

  // Each row's speaker and folded text once per change of the rows, not once per keystroke.
  const named = useMemo(
    () =>
      rows.map((row) => {
        const name = speakerName(row, names, texts);
        return { row, name, haystack: fold(`${row.text} ${name}`) };
      }),
    [rows, names, texts],
  );
  const shown = useMemo(
    () => (searching ? named.filter(({ haystack }) => terms.every((term) => haystack.includes(term))) : named),
    [named, searching, terms],
  );
  // Only the newest rows are in the page at first; more join as the list is scrolled down.
  const [drawn, setDrawn] = useState(ROWS_AT_ONCE);
  // The match the arrows stand on: a new search starts at its first one, at the list's top.
  const [current, setCurrent] = useState(0);
  useLayoutEffect(() => {
    if (terms.length === 0) return;
    setDrawn(ROWS_AT_ONCE);
    setCurrent(0);
    if (list.current) list.current.scrollTop = 0;
  }, [terms]);
  const step = (by: 1 | -1) => {
    const count = shown.length;
    if (count === 0) return;
    const next = (Math.min(current, count - 1) + by + count) % count;
    setCurrent(next);
    setDrawn((n) => Math.max(n, next + 1));
    const key = shown[next].row.key;
    requestAnimationFrame(() => {
      list.current?.querySelector<HTMLElement>(`[data-key="${CSS.escape(key)}"]`)?.scrollIntoView?.({ block: "nearest" });
    });
  };
  const onListScroll = (e: UIEvent<HTMLOListElement>) => {
    if (nearEnd(e.currentTarget) && drawn < shown.length) setDrawn((n) => n + ROWS_AT_ONCE);
  };
  // Rows too few to fill a tall list leave nothing to scroll: more join until they do.
  const shownCount = shown.length;
  useLayoutEffect(() => {
    const el = list.current;
    if (el && el.clientHeight > 0 && nearEnd(el) && drawn < shownCount) setDrawn((n) => n + ROWS_AT_ONCE);
  }, [drawn, shownCount]);

  const bringIntoView = useCallback((key: string) => {
    const index = named.findIndex(({ row }) => row.key === key);
    if (index >= 0) setDrawn((n) => Math.max(n, index + ROWS_AT_ONCE));
    setFlash(key);
    window.clearTimeout(flashTimer.current);
    flashTimer.current = window.setTimeout(() => setFlash(null), FLASH_MS);
    requestAnimationFrame(() => {
      const element = list.current?.querySelector<HTMLElement>(`[data-key="${CSS.escape(key)}"]`);
      element?.scrollIntoView?.({ block: "center" });
    });
  }, [named]);
  const pick = useCallback(
    (key: string) => {
      setQuery("");
      bringIntoView(key);
    },
    [bringIntoView],
  );
  useEffect(() => () => window.clearTimeout(flashTimer.current), []);
  // Keyboard users land in the panel when it opens.
  useEffect(() => panel.current?.focus(), []);

  // A moment asked for by a tip: the row nearest to it, once the rows are there.
  const pendingMoment = useRef<MomentRequest | null>(null);
  useEffect(() => {
    pendingMoment.current = moment;
  }, [moment]);
  useEffect(() => {
    const wanted = pendingMoment.current;
    if (!wanted || stored.status === "loading") return;
    pendingMoment.current = null;
    setQuery("");
    const row = closestRow(rows, wanted.offsetMs);
    if (row) bringIntoView(row.key);
  }, [moment, rows, stored.status, bringIntoView]);

  // While recording, a new newest row brings the list back to the top when it is near it.
  const newest = rows[0] ? `${rows[0].key}\n${rows[0].text}` : "";
  useEffect(() => {
    const element = list.current;
    if (!live.recording || !element || newest === "") return;
    if (element.scrollTop < NEAR_TOP_PX) element.scrollTop = 0;
  }, [newest, live.recording]);

  // Ctrl+F / Cmd+F searches; Escape closes (the dialog first); a press outside closes. Pinned,
  // the keys act only from inside the panel and presses outside leave it open.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const inside = panel.current?.contains(document.activeElement) ?? false;
      if (pinned && !inside) return;
      if (hasCmd(e) && !e.altKey && e.key.toLowerCase() === "f") {
        e.preventDefault();
        search.current?.focus();
        search.current?.select();
      } else if (e.key === "Escape" && !confirming && !e.defaultPrevented) {
        onClose(true);
      }
    };
    const onPointer = (e: PointerEvent) => {
      if (confirming || pinned) return;
      const target = e.target as Element | null;
      // The panel's own menus open in a layer of their own: a press there is inside too.
      if (!target || panel.current?.contains(target) || target.closest?.("[data-opens-transcript], [data-radix-popper-content-wrapper]")) return;
      onClose(false);
    };
    window.addEventListener("keydown", onKey);
    document.addEventListener("pointerdown", onPointer, true);
    return () => {
      window.removeEventListener("keydown", onKey);
      document.removeEventListener("pointerdown", onPointer, true);
    };
  }, [confirming, pinned, onClose]);

  const pickFile = async (chosen: File | undefined) => {
    if (!chosen) return;
    setImporting(true);
    setImportError(null);
    try {
      const count = await importVtt({ meetingId, content: await chosen.text() });
      if (count > 0) await reload();
    } catch (e) {
      setImportError(errorText(t, "meetings", e));
    } finally {
      setImporting(false);
      if (file.current) file.current.value = "";
    }
  };

  const clear = async () => {
    setClearing(true);
    setClearError(null);
    try {
      await clearTranscript({ meetingId });
      stored.set(() => []);
      live.reset();
      onCleared();
      setConfirming(false);
    } catch (e) {
      setClearError(errorText(t, "meetings", e));
    } finally {
      setClearing(false);
    }
  };

  const failure = live.failure;
  return (
    <div
      ref={panel}
      id="painel-transcricao"
      tabIndex={-1}
      role="region"
      aria-label={t("meetings.transcript")}
      data-testid="painel-transcricao"
      className="flex h-full min-h-0 flex-col rounded-lg border border-border bg-card text-card-foreground shadow-2xl outline-none"
    >
      <div className="flex flex-wrap items-center gap-x-2 gap-y-1 px-3 pb-2 pt-3">
        <h2 className="font-display text-sm">{t("meetings.transcript")}</h2>
        {rows.length > 0 && <span className="text-xs text-muted-foreground">{t("meetings.segments", { count: rows.length })}</span>}
        {live.recording && (
          <span className="flex items-center gap-1 text-xs font-medium text-rec" data-testid="ao-vivo">
            <span className="h-2 w-2 animate-pulse rounded-full bg-rec" aria-hidden />
            {t("meetings.live")}
          </span>
        )}
        <span className="flex-1" />
        {rows.length > 0 && (
          <button
            type="button"
            className="header-button"
            disabled={live.recording}
            aria-label={t("meetings.clearTranscript")}
            title={live.recording ? t("meetings.clearBlocked") : t("meetings.clearTranscript")}
            onClick={() => {
              setClearError(null);
              setConfirming(true);
            }}
          >
            <Trash2 className="h-4 w-4" aria-hidden />
          </button>
        )}
        {onPin && (
          <IconButton
            label={pinned ? t("meetings.transcriptUnpin") : t("meetings.transcriptPin")}
            icon={pinned ? PinOff : Pin}
            aria-pressed={pinned}
            data-testid="fixar-transcricao"
            onClick={() => onPin(!pinned)}
          />
        )}
        <IconButton label={t("common.close")} icon={X} onClick={() => onClose(true)} />
      </div>

      {rows.length > 0 && (
        <div className="px-3 pb-2">
          <div className="flex h-8 items-center gap-2 rounded-md border border-field bg-background px-2">
            <Search className="h-3.5 w-3.5 shrink-0 text-muted-foreground" aria-hidden />
            <input
              ref={search}
              type="search"
              value={query}
              onChange={(e) => setQuery(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter" && searching && !e.nativeEvent.isComposing) {
                  e.preventDefault();
                  step(e.shiftKey ? -1 : 1);
                  return;
                }
                if (e.key === "Escape" && query !== "") {
                  e.preventDefault();
                  e.stopPropagation();
                  e.nativeEvent.stopImmediatePropagation();
                  setQuery("");
                }
              }}
              placeholder={t("meetings.transcriptSearch")}
              aria-label={t("meetings.transcriptSearch")}
              className="min-w-0 flex-1 bg-transparent text-sm outline-none [&::-webkit-search-cancel-button]:hidden"
            />
            {query !== "" && (
              <button type="button" className="text-muted-foreground hover:text-foreground" aria-label={t("meetings.transcriptSearchClear")} onClick={() => setQuery("")}>
                <X className="h-3.5 w-3.5" aria-hidden />
              </button>
            )}
          </div>
          {searching && (
            <div className="mt-1 flex items-center gap-1">
              <p className="min-w-0 flex-1 text-xs text-muted-foreground" aria-live="polite" data-testid="resultado-busca">
                {shown.length > 0
                  ? t("meetings.transcriptMatches", { count: shown.length, total: rows.length })
                  : t("meetings.transcriptNoMatch", { term: query.trim() })}
              </p>
              {shown.length > 1 && (
                <>
                  <IconButton
                    label={t("meetings.transcriptPreviousMatch")}
                    title={`${t("meetings.transcriptPreviousMatch")} (Shift+Enter)`}
                    icon={ChevronUp}
                    data-testid="resultado-anterior"
                    onClick={() => step(-1)}
                  />
                  <IconButton
                    label={t("meetings.transcriptNextMatch")}
                    title={`${t("meetings.transcriptNextMatch")} (Enter)`}
                    icon={ChevronDown}
                    data-testid="proximo-resultado"
                    onClick={() => step(1)}
                  />
                </>
              )}
            </div>
          )}
        </div>
      )}

      {live.error && <Banner tone="error">{startErrorText(t, live.error)}</Banner>}
      {failure && <Banner tone={failure === ROOM_DROPPED ? "neutral" : "error"}>{failureText(t, failure)}</Banner>}
      {live.recording && !live.state.systemAudio && <Banner tone="neutral">{t("meetings.micOnly")}</Banner>}
      {live.recording && <SilentMicrophoneBanner />}

      {rows.length === 0 ? (
        <div className="flex flex-1 flex-col items-center justify-center gap-3 px-6 py-8 text-center text-sm text-muted-foreground">
          {live.recording ? (
            <p data-testid="ouvindo">{t("meetings.listening")}</p>
          ) : stored.status === "loading" ? (
            <span className="h-5 w-5 animate-spin rounded-full border-2 border-muted-foreground border-t-transparent" aria-label={t("meetings.loading")} role="status" />
          ) : (
            <>
              <p>{t("meetings.noTranscript")}</p>
              <input ref={file} type="file" accept=".vtt,text/vtt" className="hidden" onChange={(e) => void pickFile(e.target.files?.[0])} data-testid="arquivo-vtt" />
              <button type="button" className="btn-ghost" disabled={importing} onClick={() => file.current?.click()}>
                <FileUp className="h-4 w-4" aria-hidden />
                {importing ? t("meetings.importing") : t("meetings.importVtt")}
              </button>
              {importError && (
                <p role="alert" className="text-destructive">
                  {importError}
                </p>
              )}
            </>
          )}
        </div>
      ) : (
        <ol ref={list} onScroll={onListScroll} className="selectable min-h-0 flex-1 overflow-auto px-3 pb-3 [contain:strict]" data-testid="linhas-transcricao">
          {shown.slice(0, drawn).map(({ row, name }, i) => {
            const above = i > 0 ? shown[i - 1] : null;
            return (
              <TranscriptRow
                key={row.key}
                row={row}
                name={name}
                continues={!searching && above !== null && above.row.source === row.source && above.name === name}
                flashed={flash === row.key}
                current={searching && i === current}
                terms={terms}
                who={who}
                meetingId={meetingId}
                voices={voices}
                attendance={attendance}
                onVoicesChanged={onVoicesChanged}
                onPick={searching ? pick : undefined}
                pickTitle={searching ? pickTitle : undefined}
                whoseVoice={whoseVoice}
              />
            );
          })}
        </ol>
      )}

      <ConfirmDialog
        open={confirming}
        onOpenChange={(next) => !clearing && setConfirming(next)}
        title={t("meetings.clearTitle")}
        body={t("meetings.clearBody", { count: rows.length })}
        cancelLabel={t("common.cancel")}
        confirmLabel={clearing ? t("meetings.clearing") : t("meetings.clearConfirm")}
        destructive
        busy={clearing}
        onConfirm={() => void clear()}
      >
        {clearError && (
          <p role="alert" className="order-first basis-full text-sm text-destructive">
            {clearError}
          </p>
        )}
      </ConfirmDialog>
    </div>
  );
}
