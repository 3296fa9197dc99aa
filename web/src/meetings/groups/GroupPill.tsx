// "Who sees it": the pill on a meeting's card that shows the meeting's group and opens the
// group dialog for it. A group this user cannot see shows as restricted and opens nothing.
import { Lock, Users } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { LookSquare } from "../../look/look";
import { useStoredGroups } from "../hooks";
import { GroupDialog } from "./GroupDialog";
import { groupKey } from "./people";

export function GroupPill({
  meetingId,
  projectId,
  groupId,
  onChange,
}: {
  meetingId: string;
  projectId: string | null;
  groupId: string | null;
  /** Told the meeting's new group (null: none). */
  onChange: (groupId: string | null) => void;
}) {
  const { t } = useTranslation();
  const general = projectId === null;
  const storedGroups = useStoredGroups(projectId);
  const stored = storedGroups.data ?? [];
  const read = storedGroups.status !== "loading";
  const [open, setOpen] = useState(false);
  const current = groupId ? stored.find((g) => g.id === groupId) : undefined;

  if (groupId && read && !current) {
    return (
      <span
        data-testid="pilula-grupo"
        data-restricted="true"
        title={t(groupKey(general, "restrictedHint"))}
        className="flex h-7 max-w-xs items-center gap-1.5 rounded-full border border-dashed border-field px-2.5 text-xs"
      >
        <span className="text-muted-foreground">{t("meetings.groupCard.whoSees")}</span>
        <Lock className="h-3.5 w-3.5" aria-hidden />
        <span className="truncate">{t(groupKey(general, "restricted"))}</span>
      </span>
    );
  }

  return (
    <>
      <button
        type="button"
        data-testid="pilula-grupo"
        onClick={() => setOpen(true)}
        className="flex h-7 max-w-xs items-center gap-1.5 rounded-full border border-border px-2.5 text-xs hover:bg-accent"
      >
        <span className="text-muted-foreground">{t("meetings.groupCard.whoSees")}</span>
        {current ? (
          <>
            <LookSquare icon={current.icon} color={current.color} size="sm" />
            <span className="truncate">{current.name}</span>
          </>
        ) : (
          <>
            <Users className="h-3.5 w-3.5" aria-hidden />
            <span className="truncate">{t(groupKey(general, "none"))}</span>
          </>
        )}
      </button>
      <GroupDialog
        open={open}
        onOpenChange={setOpen}
        projectId={projectId}
        meeting={{ id: meetingId, groupId }}
        onMeetingGroup={onChange}
        onStoredChanged={() => void storedGroups.reload()}
      />
    </>
  );
}
