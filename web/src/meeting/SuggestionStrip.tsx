// The strip that offers to fill the meeting's project, group and type.
import { ChevronDown, Sparkles } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import {
  meetingSuggestion,
  meetingSuggestionFeedback,
  setMeetingGroup,
  setMeetingProject,
  setMeetingType,
  type MeetingSuggestion,
} from "../generated/commands";
import { MenuContent, MenuItem, MenuRoot, MenuTrigger } from "../ui/Menu";
import type { MeetingRecord } from "./records";
import {
  dismiss,
  fillOf,
  fillsSomething,
  fillText,
  readDismissed,
  reasonText,
  today,
} from "./suggestion";

const ids = (s: MeetingSuggestion) => ({ projectId: s.projectId, groupId: s.groupId, meetingTypeId: s.meetingTypeId });

export function SuggestionStrip({
  meeting,
  email,
  guest,
  onApplied,
}: {
  meeting: MeetingRecord;
  email: string | null;
  /** The user only takes part as a guest: nothing to suggest. */
  guest: boolean;
  onApplied: () => void;
}) {
  const { t, i18n } = useTranslation();
  const [suggestions, setSuggestions] = useState<MeetingSuggestion[]>([]);
  const [current, setCurrent] = useState<MeetingSuggestion | null>(null);
  const [dismissed, setDismissed] = useState(() => readDismissed().includes(meeting.id));
  const [applying, setApplying] = useState(false);
  const [failed, setFailed] = useState(false);

  useEffect(() => setDismissed(readDismissed().includes(meeting.id)), [meeting.id]);

  useEffect(() => {
    if (guest) return;
    let alive = true;
    meetingSuggestion({ meetingId: meeting.id, hoje: today(), eu: email }).then(
      (answer) => {
        if (!alive) return;
        setSuggestions(answer);
        setCurrent(answer[0] ?? null);
      },
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, [meeting.id, meeting.title, meeting.projectId, email, guest]);

  const fill = current ? fillOf(meeting, current) : null;
  const others = useMemo(
    () => suggestions.filter((s) => s !== current && fillsSomething(fillOf(meeting, s))),
    [suggestions, current, meeting],
  );

  if (guest || dismissed || !current || !fill || !fillsSomething(fill)) return null;

  const apply = async () => {
    setApplying(true);
    setFailed(false);
    try {
      if (fill.project) await setMeetingProject({ meetingId: meeting.id, projectId: current.projectId });
      if (fill.type) await setMeetingType({ meetingId: meeting.id, typeId: current.meetingTypeId });
      if (fill.group) await setMeetingGroup({ id: meeting.id, groupId: current.groupId });
      await meetingSuggestionFeedback({ meetingId: meeting.id, aceita: true, ...ids(current) }).catch(() => undefined);
      onApplied();
    } catch (e) {
      console.log("[sugestão] não aplicou inteira:", e);
      setFailed(true);
      onApplied();
    } finally {
      setApplying(false);
    }
  };

  const refuse = () => {
    meetingSuggestionFeedback({ meetingId: meeting.id, aceita: false, ...ids(current) }).catch(() => undefined);
    dismiss(meeting.id);
    setDismissed(true);
  };

  const reasons = current.motivos
    .slice(0, 2)
    .map((m) => reasonText(t, m, i18n.resolvedLanguage ?? i18n.language))
    .join(" · ");

  return (
    <div data-testid="sugestao" className="flex flex-wrap items-center gap-x-3 gap-y-2 rounded-lg border border-border bg-card px-3 py-2 text-sm">
      <Sparkles className="h-4 w-4 shrink-0 text-primary" aria-hidden />
      <div className="min-w-0 flex-1">
        <div className="truncate">
          <span className="text-muted-foreground">{t("meetings.suggestion.label")}: </span>
          <span className="font-medium">{fillText(t, current, fill)}</span>
        </div>
        {reasons && <div className="truncate text-xs text-muted-foreground">{reasons}</div>}
        {failed && (
          <div role="alert" className="text-xs text-destructive">
            {t("meetings.suggestion.error")}
          </div>
        )}
      </div>
      <div className="flex shrink-0 items-center gap-1">
        {others.length > 0 && (
          <MenuRoot>
            <MenuTrigger asChild>
              <button type="button" className="btn-ghost px-2 py-1 text-xs">
                {t("meetings.suggestion.others")}
                <ChevronDown className="h-3.5 w-3.5" aria-hidden />
              </button>
            </MenuTrigger>
            <MenuContent>
              {others.map((s, i) => (
                <MenuItem key={i} onSelect={() => setCurrent(s)}>
                  {fillText(t, s, fillOf(meeting, s))}
                </MenuItem>
              ))}
            </MenuContent>
          </MenuRoot>
        )}
        <button type="button" className="btn-ghost px-2 py-1 text-xs" onClick={refuse} disabled={applying}>
          {t("meetings.suggestion.dismiss")}
        </button>
        <button type="button" className="btn-primary px-3 py-1 text-xs" onClick={() => void apply()} disabled={applying}>
          {t("meetings.suggestion.apply")}
        </button>
      </div>
    </div>
  );
}
