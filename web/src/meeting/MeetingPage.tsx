// A meeting's page: its title and classification, who is there and their voices, the note
// tabs (private notes, the shared note, enhanced notes, minutes), the suggestion and recap
// cards, and at its foot the transcript bar with the record button, always in view.
import * as Tabs from "@radix-ui/react-tabs";
import { Radio, Trash2 } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { MinutesTab } from "../minutes/MinutesTab";
import { useReadyMinutes } from "../minutes/useReadyMinutes";
import { useAuth } from "../auth/AuthProvider";
import { getMeeting, meetingAttendance, meetingClassificationHidden, meetingVoices, syncMeetingWithRoom, updateMeeting } from "../generated/commands";
import { errorText } from "../i18n/errors";
import { useCommandData } from "../lib/useCommandData";
import { useWidth } from "../lib/useWidth";
import { onEvent, useEvent } from "../lib/useEvent";
import { DeleteMeetingsDialog, type Deletion } from "../meetings/DeleteMeetings";
import { MeetingTypePicker } from "../meetingTypes/MeetingTypePicker";
import { pressAroundEditor } from "../noteEditor/pageClick";
import type * as Y from "yjs";
import { whiteboardTexts as documentWhiteboardTexts } from "../boards/whiteboard/shared";
import { SharedNote } from "../sharedNote/SharedNote";
import { roomWho } from "../meetings/roomRecorder";
import { readTranscriptPinned, storeTranscriptPinned } from "../shell/layoutPrefs";
import { useRouter } from "../shell/router";
import { useMeetingTitle } from "../shell/useRecording";
import { GroupPill, GuestPill, ProjectPill } from "./Classification";
import { MeetingCostBadge } from "./MeetingCost";
import { useMeetingSaver } from "./meetingSaver";
import { People } from "./People";
import { EnhancedPanel } from "./enhanced/EnhancedPanel";
import { EnhancedTab, useEnhancedTab } from "./enhanced/EnhancedTab";
import { useEnhancement } from "./enhanced/useEnhancement";
import { PrivateNotes } from "./PrivateNotes";
import { CopilotPanel, CopilotPill, TipToasts } from "../copilot/Copilot";
import { useCopilot } from "../copilot/useCopilot";
import { RecapButton, RecapPanel } from "./Recap";
import type { SidePanelKind } from "./SidePanel";
import { useRecap } from "./useRecap";
import { ReplaceRecordingDialog } from "./ReplaceRecording";
import { noVoices, type MeetingRecord } from "./records";
import { SuggestionStrip } from "./SuggestionStrip";
import { MeetingQuestions } from "./MeetingQuestions";
import { parseMoment } from "./transcript";
import { TranscriptBar } from "./TranscriptBar";
import { TranscriptPanel, type MomentRequest } from "./TranscriptPanel";
import { useAutoStart, type LiveRoomBanner } from "./useAutoStart";
import { useLiveTranscription } from "./useLiveTranscription";

type Tab = "private" | "shared" | "enhanced" | "minutes";
const TABS: readonly Tab[] = ["private", "shared", "enhanced", "minutes"];

/** The notes never get narrower than this (CSS px) while the page has room: the people column
 * moves under them first, and the transcript pinned beside them gives way. */
const NOTES_MIN_WIDTH = 360;
/** What the people column takes beside the notes: its 18 rem and the 1.5 rem gap. */
const PEOPLE_COLUMN_WIDTH = 18 * 16 + 24;
/**
 * The transcript pinned beside the notes: up to 28 rem or 45 % of the page, less when the notes
 * would keep under their minimum (with the page's padding, the gap and a scroll bar: 27.5 rem
 * in all), never under 16 rem.
 */
const TRANSCRIPT_BESIDE_WIDTH = "clamp(16rem, calc(100% - 27.5rem), min(28rem, 45%))";

function Title({ meeting, onSaved }: { meeting: MeetingRecord; onSaved: (title: string) => void }) {
  const { t } = useTranslation();
  const [draft, setDraft] = useState(meeting.title);
  const [error, setError] = useState<string | null>(null);
  const editing = useRef(false);
  useEffect(() => {
    if (!editing.current) setDraft(meeting.title);
  }, [meeting.title]);

  const save = () => {
    editing.current = false;
    const title = draft.trim();
    if (title === meeting.title.trim()) {
      setDraft(meeting.title);
      return;
    }
    setError(null);
    onSaved(title);
    updateMeeting({ id: meeting.id, title }).catch((e: unknown) => {
      setError(errorText(t, "meetings", e));
      setDraft(meeting.title);
      onSaved(meeting.title);
    });
  };

  return (
    <div className="min-w-0 flex-1">
      {/* The page's heading for assistive technology; the field below edits it. */}
      <h1 className="sr-only">{meeting.title.trim() || t("meetings.untitled")}</h1>
      <input
        value={draft}
        data-testid="titulo-reuniao"
        aria-label={t("meetings.titleLabel")}
        placeholder={t("meetings.untitled")}
        onFocus={() => (editing.current = true)}
        onChange={(e) => setDraft(e.target.value)}
        onBlur={save}
        onKeyDown={(e) => {
          if (e.key === "Enter") e.currentTarget.blur();
          if (e.key === "Escape") {
            e.preventDefault();
            const input = e.currentTarget;
            editing.current = false;
            setDraft(meeting.title);
            requestAnimationFrame(() => input.blur());
          }
        }}
        className="w-full rounded-md border border-transparent bg-transparent px-1 font-display text-2xl font-semibold outline-none placeholder:text-muted-foreground hover:border-border focus:border-field"
      />
      {error && (
        <p role="alert" className="px-1 text-sm text-destructive">
          {error}
        </p>
      )}
    </div>
  );
}

function LiveBanner({ banner, busy }: { banner: LiveRoomBanner; busy: boolean }) {
  const { t } = useTranslation();
  const room = banner.room;
  if (!room) return null;
  const who = roomWho(room, banner.sources, t);
  const people = room.present.length > 1 ? ` · ${t("meetings.peopleCount", { count: room.present.length })}` : "";
  return (
    <div data-testid="faixa-ao-vivo" role="status" className="flex flex-wrap items-center gap-3 rounded-lg border border-go bg-card px-3 py-2 text-sm">
      <Radio className="h-4 w-4 shrink-0 text-go" aria-hidden />
      <div className="min-w-0 flex-1">
        <span className="font-medium">{t("meetings.liveBanner")}</span>
        <span className="text-muted-foreground">
          {" — "}
          {who}
          {people}
        </span>
      </div>
      <button type="button" className="btn-primary px-3 py-1 text-xs" disabled={busy} onClick={banner.join}>
        {busy ? t("meetings.liveBannerJoining") : t("meetings.liveJoin")}
      </button>
    </div>
  );
}

export function MeetingPage({ meetingId, autostart = false }: { meetingId: string; autostart?: boolean }) {
  const { t, i18n } = useTranslation();
  const { session } = useAuth();
  const email = session?.email || null;
  const meeting = useCommandData(() => getMeeting({ id: meetingId }), [meetingId], { reloadOn: ["meetings:changed"] });
  const people = useCommandData(() => meetingAttendance({ meetingId }), [meetingId], { reloadOn: ["meetings:changed"] });
  const voices = useCommandData(() => meetingVoices({ meetingId }).catch(() => noVoices), [meetingId], { reloadOn: ["meeting:voices"] });
  const live = useLiveTranscription(meetingId);
  // The texts of the whiteboards in the shared note, for questions about the meeting: read from
  // the note's document while the shared note is open (none otherwise).
  const sharedDoc = useRef<Y.Doc | null>(null);
  const onSharedDocument = useCallback((doc: Y.Doc | null) => {
    sharedDoc.current = doc;
  }, []);
  const whiteboardTexts = useCallback((): Record<string, string> => {
    const doc = sharedDoc.current;
    return doc ? documentWhiteboardTexts(doc, doc.getText("shared").toString()) : {};
  }, []);
  // The voices change when a recording ends and when a voice never seen before speaks.
  const { reload: reloadVoices } = voices;
  const knownLabels = voices.data?.labels;
  const wasRecording = useRef(live.recording);
  useEffect(() => {
    if (wasRecording.current && !live.recording) void reloadVoices();
    wasRecording.current = live.recording;
  }, [live.recording, reloadVoices]);
  const newLabel = live.segments.some((s) => s.speakerLabel && knownLabels !== undefined && !knownLabels.includes(s.speakerLabel));
  useEffect(() => {
    if (newLabel) void reloadVoices();
  }, [newLabel, reloadVoices]);
  const banner = useAutoStart(meetingId, live, email, autostart);
  const otherId = live.state.recording && live.state.meetingId !== meetingId ? live.state.meetingId : null;
  const otherTitle = useMeetingTitle(otherId);
  const [guest, setGuest] = useState(false);
  const [readyMinutes, setReadyMinutes] = useReadyMinutes(meetingId);
  const [tab, setTab] = useState<Tab>("private");
  const enhancedTab = useEnhancedTab(tab === "enhanced");
  const saver = useMeetingSaver(meetingId);
  const { set: setMeeting, reload: reloadMeeting } = meeting;
  const enhancementDone = useCallback(
    (text: string) => {
      setMeeting((current) => (current ? { ...current, enhancedNotes: text } : current));
      void reloadMeeting();
    },
    [setMeeting, reloadMeeting],
  );
  const enhancement = useEnhancement(meetingId, enhancementDone);
  const notesArea = useRef<HTMLDivElement>(null);
  const [notesGrid, notesGridWidth] = useWidth<HTMLDivElement>();
  const [panelOpen, setPanelOpen] = useState(false);
  const [moment, setMoment] = useState<MomentRequest | null>(null);
  const copilot = useCopilot(meetingId);
  const recap = useRecap(meetingId);
  const [side, setSide] = useState<SidePanelKind | null>(null);
  const tipsOpen = side === "copilot";
  const [classError, setClassError] = useState<string | null>(null);
  const momentSeq = useRef(0);
  const { go } = useRouter();
  const [deletion, setDeletion] = useState<Deletion | null>(null);
  const deleting = useRef(false);
  const toList = useCallback(() => go({ kind: "nav", navId: "meetings" }), [go]);

  // Deleted elsewhere (another window, the sync's sweep): back to the list, unless this page's
  // own deletion is the cause (it goes there itself once the deletion has answered).
  useEvent("meetings:deleted", (payload) => {
    if (payload?.meetingId === meetingId && !deleting.current) toList();
  });

  // Once for each meeting the page opens, the core brings it in line with its room and the
  // server: the room's state, the segments this machine missed, the server's tips. Their events
  // reload what shows them; a failure (no room, no network) is ignored.
  const caughtUp = useRef<string | null>(null);
  useEffect(() => {
    if (caughtUp.current === meetingId) return;
    caughtUp.current = meetingId;
    syncMeetingWithRoom({ meetingId }).catch(() => undefined);
  }, [meetingId]);

  // Whether this user only takes part as a guest: asked on opening and after every change.
  useEffect(() => {
    let alive = true;
    const ask = () =>
      meetingClassificationHidden({ meetingId }).then(
        (hidden) => alive && setGuest(hidden === true),
        () => undefined,
      );
    void ask();
    const stop = onEvent("meetings:changed", () => void ask());
    return () => {
      alive = false;
      void stop.then((unlisten) => unlisten());
    };
  }, [meetingId]);

  // A tip's moment, here or in the floating tips window: the transcript drawer opens there.
  const openMoment = (at: unknown) => {
    const offsetMs = parseMoment(at);
    if (offsetMs === null) return;
    setMoment({ offsetMs, seq: ++momentSeq.current });
    setPanelOpen(true);
  };
  useEvent("copilot:abrir-trecho", (tip) => {
    if (tip.meetingId === meetingId) openMoment(tip.moment);
  });
  // The side area shows one panel at a time.
  const togglePanelOfTips = () => {
    if (!tipsOpen) copilot.dismissAll();
    setSide(tipsOpen ? null : "copilot");
  };
  const toggleRecap = () => {
    if (side === "recap") return setSide(null);
    setSide("recap");
    if (!recap.recap && !recap.writing) recap.generate();
  };

  const toggle = useRef<HTMLButtonElement>(null);
  const closePanel = useCallback((returnFocus: boolean) => {
    setPanelOpen(false);
    if (returnFocus) requestAnimationFrame(() => toggle.current?.focus());
  }, []);
  const [pinned, setPinned] = useState(readTranscriptPinned);
  const pin = useCallback((next: boolean) => {
    setPinned(next);
    storeTranscriptPinned(next);
  }, []);
  const beside = panelOpen && pinned;
  const saveShared = useCallback((sharedNotes: string) => saver.change({ sharedNotes }), [saver]);
  const patch = (change: Partial<MeetingRecord>) => meeting.set((m) => (m ? { ...m, ...change } : m));
  const classFailed = (e: unknown) => {
    setClassError(errorText(t, "meetings", e));
    void meeting.reload();
  };

  const m = meeting.data;
  if (m === undefined) {
    return (
      <div className="flex h-full items-center justify-center" data-testid="pagina-reuniao-carregando">
        {meeting.status === "fail" ? (
          <div className="flex flex-col items-center gap-3 text-sm">
            <p role="alert" className="text-destructive">
              {errorText(t, "meetings", meeting.error)}
            </p>
            <button type="button" className="btn-ghost" onClick={() => void meeting.reload()}>
              {t("common.retry")}
            </button>
          </div>
        ) : (
          <span role="status" aria-label={t("meetings.loading")} className="h-6 w-6 animate-spin rounded-full border-2 border-muted-foreground border-t-transparent" />
        )}
      </div>
    );
  }
  if (m === null) {
    return (
      <div className="flex h-full items-center justify-center text-sm text-muted-foreground" data-testid="reuniao-inexistente">
        {t("meetings.errors.not_found")}
      </div>
    );
  }

  const locale = (i18n.resolvedLanguage ?? i18n.language).startsWith("pt") ? "pt-BR" : "en-US";
  // The recap's panel is drawn only while there is a recap to offer.
  const sideShown = side === "copilot" || (side === "recap" && recap.preview !== null);
  const peopleBeside = notesGridWidth !== null && notesGridWidth >= NOTES_MIN_WIDTH + PEOPLE_COLUMN_WIDTH;
  const started = m.startedAtMs
    ? new Intl.DateTimeFormat(i18n.resolvedLanguage ?? i18n.language, { dateStyle: "full", timeStyle: "short" }).format(new Date(m.startedAtMs))
    : "";

  return (
    <div className="relative flex h-full min-h-0 flex-col" data-testid="pagina-reuniao" data-meeting-id={m.id}>
      <div
        className={`min-h-0 flex-1 overflow-auto ${!beside && sideShown ? "pr-80" : ""}`}
        style={beside ? { paddingRight: `calc(${TRANSCRIPT_BESIDE_WIDTH} + 1rem)` } : undefined}
        data-beside={beside ? "" : undefined}
        onMouseDown={(e) => {
          // A press on the empty area around the notes puts the cursor into the open note.
          const target = e.target as Node;
          const around = target === e.currentTarget || target === e.currentTarget.firstChild || notesArea.current?.contains(target);
          if (around && notesArea.current) pressAroundEditor(e, notesArea.current);
        }}
      >
        <div className="mx-auto flex max-w-6xl flex-col gap-4 px-6 pb-28 pt-5 [@media(max-height:26rem)]:pb-6">
          <header className="flex flex-col gap-2">
            <div className="flex items-start gap-2">
              <Title meeting={m} onSaved={(title) => patch({ title })} />
              <button
                type="button"
                className="btn-ghost mt-1 p-2 text-muted-foreground hover:text-destructive"
                aria-label={t("meetings.deleteMeeting")}
                title={t("meetings.deleteMeeting")}
                data-testid="apagar-reuniao"
                onClick={() => setDeletion({ kind: "one", id: m.id })}
              >
                <Trash2 className="h-4 w-4" aria-hidden />
              </button>
            </div>
            {started && <p className="px-1 text-xs text-muted-foreground">{started}</p>}
            <div className="flex flex-wrap items-center gap-2 px-1" data-testid="pilulas">
              <RecapButton preview={recap.preview} recap={recap.recap} writing={recap.writing} panelOpen={side === "recap"} onToggle={toggleRecap} />
              <CopilotPill
                on={copilot.on}
                capped={copilot.capped}
                live={copilot.live}
                tips={copilot.tips.length}
                unread={copilot.unread.length}
                panelOpen={tipsOpen}
                onToggle={copilot.toggle}
                onPanel={togglePanelOfTips}
              />
              <MeetingCostBadge meetingId={m.id} recording={live.recording} />
              {guest ? (
                <GuestPill />
              ) : (
                <>
                  <MeetingTypePicker meetingId={m.id} typeId={m.meetingTypeId} onChange={(meetingTypeId) => patch({ meetingTypeId })} />
                  <ProjectPill meeting={m} onChanged={(projectId) => patch({ projectId, groupId: null })} onError={classFailed} />
                  <GroupPill meeting={m} onChanged={(groupId) => patch({ groupId })} onError={classFailed} />
                </>
              )}
            </div>
            {classError && (
              <p role="alert" className="px-1 text-sm text-destructive">
                {classError}
              </p>
            )}
          </header>

          <LiveBanner banner={banner} busy={live.busy} />
          <SuggestionStrip meeting={m} email={email} guest={guest} onApplied={() => void meeting.reload()} />

          {/* The people column stands beside the notes only where that leaves the notes their
              minimum width (a side panel or the pinned transcript takes room); else it moves under them. */}
          <div
            ref={notesGrid}
            className={`grid gap-6 ${peopleBeside ? "grid-cols-[minmax(0,1fr)_18rem]" : ""}`}
          >
            <Tabs.Root ref={notesArea} value={tab} onValueChange={(v) => setTab(v as Tab)} className="flex min-w-0 flex-col" data-testid="abas-do-caderno">
              <Tabs.List aria-label={t("meetings.tabsLabel")} className="flex gap-1 overflow-x-auto border-b border-border">
                {TABS.map((id) => {
                  const trigger = (
                    <Tabs.Trigger
                      key={id}
                      value={id}
                      title={t(`meetings.tabs.hint.${id}`)}
                      className="-mb-px flex shrink-0 items-center gap-1.5 border-b-2 border-transparent px-3 py-2 text-sm text-muted-foreground hover:text-foreground data-[state=active]:border-primary data-[state=active]:text-foreground"
                      {...(id === "enhanced" ? enhancedTab.triggerProps : {})}
                    >
                      {id === "minutes" ? t("minutes.panel.tab") : t(`meetings.tabs.${id}`)}
                      {id === "enhanced" && m.enhancedNotes && <span aria-hidden data-testid="ponto-da-melhorada" className="h-1.5 w-1.5 rounded-full bg-primary" />}
                      {id === "minutes" && readyMinutes > 0 && <span aria-hidden data-testid="marca-atas" className="h-1.5 w-1.5 rounded-full bg-primary" />}
                    </Tabs.Trigger>
                  );
                  return id === "enhanced" ? (
                    <EnhancedTab
                      key={id}
                      menu={enhancedTab}
                      running={enhancement.running}
                      hasNotes={!!m.enhancedNotes}
                      onRun={() => {
                        setTab("enhanced");
                        enhancement.run();
                      }}
                    >
                      {trigger}
                    </EnhancedTab>
                  ) : (
                    trigger
                  );
                })}
              </Tabs.List>
              <Tabs.Content value="private" className="pt-4">
                <PrivateNotes meetingId={m.id} stored={m.notes ?? ""} saver={saver} />
              </Tabs.Content>
              <Tabs.Content value="shared" className="pt-4">
                <div data-testid="lugar-da-nota" data-meeting-id={m.id}>
                  <SharedNote meetingId={m.id} recording={live.recording} attendees={m.attendees} onText={saveShared} onDocument={onSharedDocument} />
                </div>
              </Tabs.Content>
              <Tabs.Content value="enhanced" className="pt-4" data-testid="lugar-da-melhorada">
                <EnhancedPanel
                  key={m.id}
                  meeting={m}
                  enhancement={enhancement}
                  locale={locale}
                  onReload={() => void meeting.reload()}
                />
              </Tabs.Content>
              <Tabs.Content value="minutes" className="pt-4" data-testid="lugar-das-atas">
                <MinutesTab meetingId={m.id} typeId={m.meetingTypeId ?? null} guest={guest} onCount={setReadyMinutes} />
              </Tabs.Content>
            </Tabs.Root>
            <div className="min-w-0">
              <People
                meetingId={m.id}
                people={people.data ?? []}
                voices={voices.data ?? noVoices}
                setPeople={(next) => people.set(() => next)}
                onPeopleChanged={() => void people.reload()}
                onVoicesChanged={() => void voices.reload()}
              />
            </div>
          </div>
        </div>
      </div>

      {side === "copilot" && (
        <div className="absolute inset-y-0 right-0 z-20">
          <CopilotPanel
            tips={copilot.tips}
            on={copilot.on}
            capped={copilot.capped}
            onAnswer={copilot.answer}
            onMoment={openMoment}
            onClose={() => setSide(null)}
          />
        </div>
      )}
      {side === "recap" && recap.preview && (
        <div className="absolute inset-y-0 right-0 z-20">
          <RecapPanel
            {...recap}
            locale={locale}
            onOpenSource={(id) => go({ kind: "meeting", meetingId: id })}
            onClose={() => setSide(null)}
          />
        </div>
      )}
      {!tipsOpen && (
        <TipToasts unread={copilot.unread} onDismiss={copilot.dismiss} onAnswer={copilot.answer} onMoment={openMoment} shifted={sideShown} clearOf="quem-esta-aqui" />
      )}
      {panelOpen && (
        <div
          className={`absolute bottom-20 right-4 top-4 z-30 ${beside ? "" : "w-[min(28rem,calc(100%-2rem))]"}`}
          style={beside ? { width: TRANSCRIPT_BESIDE_WIDTH } : undefined}
        >
          <TranscriptPanel
            meetingId={m.id}
            live={live}
            voices={voices.data ?? noVoices}
            attendance={people.data ?? []}
            moment={moment}
            onVoicesChanged={() => void voices.reload()}
            pinned={pinned}
            onPin={pin}
            onClose={closePanel}
            onCleared={() => setTab("private")}
          />
        </div>
      )}
      {/* In a narrow or zoomed window the question field gives way, so the bar never runs wider than
          the page; with a side panel docked it centres in the room beside the panel. In a short
          page (a small window at a large zoom) it stands below the page instead of over the notes. */}
      <div
        className={`pointer-events-none absolute inset-x-0 bottom-4 z-30 flex justify-center pl-4 [@media(max-height:26rem)]:static [@media(max-height:26rem)]:py-2 ${sideShown ? "pr-[21rem]" : "pr-4"}`}
        data-testid="barra-da-reuniao"
      >
        <div className="pointer-events-auto flex min-w-0 max-w-full items-end gap-2">
          <TranscriptBar live={live} otherTitle={otherId ? otherTitle : null} panelOpen={panelOpen} onTogglePanel={() => setPanelOpen((open) => !open)} toggleRef={toggle} />
          <MeetingQuestions meetingId={m.id} whiteboardTexts={whiteboardTexts} />
        </div>
      </div>
      <ReplaceRecordingDialog live={live} otherTitle={otherTitle} />
      <DeleteMeetingsDialog
        deletion={deletion}
        onClose={() => setDeletion(null)}
        onBusy={(busy) => (deleting.current = busy)}
        onDeleted={toList}
      />
    </div>
  );
}
