// The page of a meeting's private or shared note, opened from the notes module: the private note
// through the meeting page's saver, the shared note through the shared note host as the signed-in
// user, and a way to the meeting's own page.
import { ChevronRight, ExternalLink, Lock, Users } from "lucide-react";
import { useCallback } from "react";
import { useTranslation } from "react-i18next";
import { getMeeting } from "../generated/commands";
import { useCommandData } from "../lib/useCommandData";
import { useMeetingSaver } from "../meeting/meetingSaver";
import { PrivateNotes } from "../meeting/PrivateNotes";
import { useLiveTranscription } from "../meeting/useLiveTranscription";
import { SharedNote } from "../sharedNote/SharedNote";
import { useRouter } from "../shell/router";
import type { MeetingNoteKind } from "../shell/routes";
import { Breadcrumbs, GoneView } from "./NotePage";

export function MeetingNotePage({ meetingId, noteKind }: { meetingId: string; noteKind: MeetingNoteKind }) {
  const { t } = useTranslation();
  const meeting = useCommandData(() => getMeeting({ id: meetingId }), [meetingId], { reloadOn: ["meetings:changed"] });
  if (meeting.status === "fail" || (meeting.status === "ok" && !meeting.data)) return <GoneView text={t("notes.meetingGone")} />;
  if (!meeting.data) return <div className="p-8" aria-busy="true" />;
  return <MeetingNoteView meetingId={meetingId} noteKind={noteKind} m={meeting.data} />;
}

type MeetingData = NonNullable<Awaited<ReturnType<typeof getMeeting>>>;

function MeetingNoteView({ meetingId, noteKind, m }: { meetingId: string; noteKind: MeetingNoteKind; m: MeetingData }) {
  const { t, i18n } = useTranslation();
  const { go } = useRouter();
  const saver = useMeetingSaver(meetingId);
  const live = useLiveTranscription(meetingId);
  const saveShared = useCallback((sharedNotes: string) => saver.change({ sharedNotes }), [saver]);
  const Icon = noteKind === "privada" ? Lock : Users;
  const when = new Intl.DateTimeFormat(i18n.language, { dateStyle: "medium", timeStyle: "short" }).format(new Date(m.startedAtMs));
  return (
    <div className="mx-auto flex min-h-full w-full max-w-4xl flex-col gap-3 px-8 py-6" data-testid="pagina-nota-de-reuniao" data-note-kind={noteKind}>
      <Breadcrumbs folders={[]}>
        <ChevronRight className="h-3 w-3 shrink-0" aria-hidden />
        <Icon className="h-3.5 w-3.5 shrink-0" aria-hidden />
        <span className="truncate">{t(`notes.meetingGroups.${noteKind}`)}</span>
      </Breadcrumbs>
      <header className="flex flex-wrap items-end justify-between gap-3">
        <div className="min-w-0">
          <h1 className="truncate font-display text-2xl font-semibold">{m.title || t("notes.untitledMeeting")}</h1>
          <p className="text-sm text-muted-foreground">{when}</p>
        </div>
        <button
          type="button"
          data-testid="abrir-reuniao"
          onClick={() => go({ kind: "meeting", meetingId })}
          className="flex items-center gap-1.5 rounded-md border border-border px-3 py-1.5 text-sm hover:bg-accent"
        >
          <ExternalLink className="h-4 w-4" aria-hidden />
          {t("notes.openMeeting")}
        </button>
      </header>
      {noteKind === "privada" ? (
        <PrivateNotes meetingId={meetingId} stored={m.notes} saver={saver} />
      ) : (
        <SharedNote meetingId={meetingId} recording={live.recording} attendees={m.attendees} onText={saveShared} />
      )}
    </div>
  );
}
