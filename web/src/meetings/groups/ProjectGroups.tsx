// The groups section of a project's page: the stored groups at once, the server's once it
// answers (with their members), and the link that manages them.
import { Users } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { listGroups, syncGroups } from "../../generated/commands";
import { LookSquare } from "../../look/look";
import { trackServer } from "../../shell/connection";
import { useRouter } from "../../shell/router";
import { asServerGroup, serverGroups, type GroupEntry } from "../records";
import { groupNode } from "../tree/treeModel";
import { GroupDialog } from "./GroupDialog";

export function ProjectGroups({ projectId }: { projectId: string }) {
  const { t } = useTranslation();
  const { go } = useRouter();
  const [groups, setGroups] = useState<GroupEntry[]>([]);
  const [managing, setManaging] = useState(false);
  const [round, setRound] = useState(0);

  useEffect(() => {
    let alive = true;
    let answered = false;
    listGroups({ projectId }).then(
      (answer) => alive && !answered && setGroups(answer.map(asServerGroup)),
      () => undefined,
    );
    trackServer(syncGroups({ projectId })).then(
      (answer) => {
        answered = true;
        if (alive) setGroups(serverGroups(answer));
      },
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, [projectId, round]);

  return (
    <section className="flex flex-col gap-2" aria-label={t("groups.label")} data-testid="grupos-do-projeto">
      <div className="flex items-center gap-2">
        <h2 className="flex-1 text-sm">{t("groups.label")}</h2>
        <button type="button" className="text-sm text-primary hover:underline" onClick={() => setManaging(true)}>
          {t("groups.manage")}
        </button>
      </div>
      {groups.length === 0 ? (
        <p className="text-sm text-muted-foreground">{t("groups.noneYet")}</p>
      ) : (
        <ul className="flex flex-wrap gap-2">
          {groups.map((g) => (
            <li key={g.id}>
              <button
                type="button"
                onClick={() => go({ kind: "nav", navId: "meetings", scope: groupNode(g.id) })}
                className="flex items-center gap-2 rounded-md border border-border px-2 py-1 text-sm hover:bg-accent"
              >
                <LookSquare icon={g.icon} color={g.color} size="sm" />
                <span className="truncate">{g.name}</span>
                {g.members.length > 0 && (
                  <span className="flex items-center gap-0.5 text-xs text-muted-foreground">
                    <Users className="h-3 w-3" aria-hidden />
                    {g.members.length}
                  </span>
                )}
              </button>
            </li>
          ))}
        </ul>
      )}
      <GroupDialog
        open={managing}
        onOpenChange={(open) => {
          setManaging(open);
          if (!open) setRound((n) => n + 1);
        }}
        projectId={projectId}
      />
    </section>
  );
}
