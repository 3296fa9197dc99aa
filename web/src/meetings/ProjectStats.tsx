// The figures of a project page, or of a client page over all of the client's projects: how many
// meetings, how long they were recorded, when the last one was and what the server says they
// cost. The figures are read again when meetings change; when they cannot be read the strip
// stays away, and a cost the server does not know reads "—".
import { useTranslation } from "react-i18next";
import { projectCost, projectStats } from "../generated/commands";
import { useCommandData } from "../lib/useCommandData";
import { formatDuration } from "./agenda";
import { usdText } from "./cost";
import { useLocale } from "./format";

const MINUTE = 60_000;

/** The recorded time in hours and minutes ("45min", "2h", "1h30"); null when it rounds to no minute. */
export function recordedText(ms: number): string | null {
  return Math.round(ms / MINUTE) > 0 ? formatDuration(ms) : null;
}

function Figure({ label, value, testId }: { label: string; value: string; testId: string }) {
  return (
    <div className="min-w-0 rounded-lg border border-border px-3 py-2" data-testid={testId}>
      <dt className="truncate text-xs text-muted-foreground">{label}</dt>
      <dd className="truncate text-base font-medium tabular-nums">{value}</dd>
    </div>
  );
}

export function ProjectStats({ projectIds }: { projectIds: readonly string[] }) {
  const { t } = useTranslation();
  const locale = useLocale();
  const key = projectIds.join("\n");
  const stats = useCommandData(() => projectStats({ projectIds: [...projectIds] }), [key], { reloadOn: ["meetings:changed"] });
  const cost = useCommandData(() => projectCost({ projectIds: [...projectIds] }).catch(() => null), [key]);
  const figures = stats.data;
  if (!figures) return null;
  const none = t("meetings.cost.none");
  const last = figures.lastMs === null ? none : new Date(figures.lastMs).toLocaleDateString(locale, { day: "2-digit", month: "2-digit", year: "numeric" });
  return (
    <dl className="grid grid-cols-2 gap-2 sm:grid-cols-4" aria-label={t("meetings.stats.label")} data-testid="numeros-do-projeto">
      <Figure testId="numero-reunioes" label={t("meetings.stats.meetings")} value={figures.meetings.toLocaleString(locale)} />
      <Figure testId="numero-gravado" label={t("meetings.stats.recorded")} value={recordedText(figures.recordedMs) ?? none} />
      <Figure testId="numero-ultima" label={t("meetings.stats.lastMeeting")} value={last} />
      <Figure testId="numero-custo" label={t("meetings.stats.cost")} value={cost.data == null ? none : usdText(cost.data, locale)} />
    </dl>
  );
}
