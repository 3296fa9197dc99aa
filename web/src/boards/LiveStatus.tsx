// The live status of an open board in its header: nothing while it loads, "unsaved" while
// changes wait for the server, else a dot with "Live" or "Reconnecting…"; and up to 4 avatars
// of the people who have it open, then "+N".
import { useTranslation } from "react-i18next";
import type { LiveBoardState } from "./live/document";
import { initials } from "./Avatars";

export const PRESENT_SHOWN = 4;

export function LiveStatus({ state }: { state: LiveBoardState }) {
  const { t } = useTranslation();
  if (state.loading || state.failure) return <div data-testid="estado-ao-vivo" data-slot="live-status" />;
  if (state.unsaved)
    return (
      <div data-testid="estado-ao-vivo" data-slot="live-status" data-state="sem-gravar" className="shrink-0 rounded-full bg-amber-500/15 px-2 py-0.5 text-xs font-medium text-amber-800 dark:text-amber-300">
        {t("boards.unsaved")}
      </div>
    );
  return (
    <div
      data-testid="estado-ao-vivo"
      data-slot="live-status"
      data-state={state.live ? "ao-vivo" : "reconectando"}
      role="status"
      className="flex shrink-0 items-center gap-1.5 text-xs text-muted-foreground"
    >
      <span aria-hidden className={`h-2 w-2 rounded-full ${state.live ? "bg-emerald-500" : "bg-amber-500 motion-safe:animate-pulse"}`} />
      {state.live ? t("boards.live") : t("boards.reconnecting")}
    </div>
  );
}

export function Presence({ state }: { state: LiveBoardState }) {
  const { t } = useTranslation();
  const { present } = state;
  const shown = present.slice(0, PRESENT_SHOWN);
  const rest = present.length - shown.length;
  if (present.length === 0) return <div data-testid="presentes" data-slot="presence" />;
  return (
    <div
      data-testid="presentes"
      data-slot="presence"
      data-count={present.length}
      role="img"
      aria-label={t("boards.present", { count: present.length, names: present.map((p) => p.name).join(", ") })}
      className="flex shrink-0 items-center -space-x-1.5"
    >
      {shown.map((p) => (
        <span
          key={p.email}
          data-testid="presente"
          title={p.name}
          className="inline-flex h-6 w-6 items-center justify-center rounded-full border-2 border-background text-[10px] font-semibold text-white"
          style={{ background: p.color.replace("55%)", "38%)") }}
        >
          {initials({ email: p.email, name: p.name })}
        </span>
      ))}
      {rest > 0 && <span className="pl-2.5 text-xs tabular-nums text-muted-foreground">+{rest}</span>}
    </div>
  );
}
