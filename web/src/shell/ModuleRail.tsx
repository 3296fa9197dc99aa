import { useTranslation } from "react-i18next";
import { isMac } from "../lib/platform";
import { AccountMenu } from "./AccountMenu";
import { HoverCard } from "../ui/HoverCard";
import { MaskIcon } from "../ui/MaskIcon";
import { Logo } from "./Logo";
import type { RailModule } from "./modules";
import { useRouter } from "./router";

export function ModuleRail({
  modules,
  loading,
  placeholderCount,
  recording,
  unreadNotices,
}: {
  modules: RailModule[];
  loading: boolean;
  placeholderCount: number;
  recording: boolean;
  unreadNotices: number;
}) {
  const { t } = useTranslation();
  const { activeModule, switchModule } = useRouter();
  const mac = isMac();

  return (
    <div className="flex h-full w-[52px] shrink-0 flex-col items-center border-r border-border bg-background">
      <div className="drag-region flex h-11 w-full shrink-0 items-center justify-center">
        {mac ? null : <Logo size={26} />}
      </div>
      <nav
        aria-label={t("shell.modules")}
        data-testid="barra-dos-modulos"
        className="flex min-h-0 w-full flex-1 flex-col items-center gap-1 overflow-y-auto py-1"
      >
        {loading
          ? Array.from({ length: placeholderCount }, (_, i) => (
              <div key={i} data-testid="barra-esqueleto" className="h-9 w-9 animate-pulse rounded-lg bg-muted" />
            ))
          : modules.map((m, index) => {
              const label = m.labelKey ? t(m.labelKey) : (m.label ?? m.id);
              const active = m.id === activeModule;
              const showRecording = m.id === "meetings" && recording;
              const unread = m.id === "boards" ? unreadNotices : 0;
              const unreadText = unread > 0 ? t("shell.unreadNotices", { count: unread }) : "";
              const shortcut = index < 9 ? (mac ? `⌘${index + 1}` : `Ctrl+${index + 1}`) : null;
              const Icon = m.icon;
              return (
                <div key={m.id} className="flex flex-col items-center">
                  <HoverCard
                    side="right"
                    title={
                      <span className="flex items-center gap-2">
                        <Icon className="h-4 w-4" aria-hidden />
                        {label}
                        {shortcut && <span className="ml-auto text-xs text-muted-foreground">{shortcut}</span>}
                      </span>
                    }
                    description={
                      <>
                        <span className="block">{t(m.descriptionKey)}</span>
                        {showRecording && <span className="mt-1 block text-destructive">{t("shell.recordingNow")}</span>}
                        {unread > 0 && <span className="mt-1 block">{unreadText}</span>}
                      </>
                    }
                  >
                    <button
                      type="button"
                      aria-label={unread > 0 ? `${label}. ${unreadText}` : label}
                      aria-current={active ? "page" : undefined}
                      data-modulo={m.id}
                      onClick={() => switchModule(m.id)}
                      className={`relative flex h-9 w-9 items-center justify-center rounded-lg transition-colors ${
                        active ? "bg-accent text-foreground" : "text-muted-foreground hover:bg-accent/60 hover:text-foreground"
                      }`}
                    >
                      {active && <span className="absolute -left-[8px] top-1.5 h-6 w-[3px] rounded-r bg-primary" />}
                      {m.iconUrl ? (
                        <MaskIcon url={m.iconUrl} className="h-[18px] w-[18px]" />
                      ) : (
                        <Icon className="h-[18px] w-[18px]" aria-hidden />
                      )}
                      {showRecording && (
                        <span className="absolute right-1 top-1 h-2 w-2 animate-pulse rounded-full bg-red-500" />
                      )}
                      {unread > 0 && (
                        <span className="absolute -right-1 -top-1 min-w-[16px] rounded-full bg-primary px-1 text-center text-[10px] font-semibold leading-4 text-primary-foreground">
                          {unread > 9 ? "9+" : unread}
                        </span>
                      )}
                    </button>
                  </HoverCard>
                  {m.dividerAfter && <div className="my-1.5 h-px w-6 bg-border" />}
                </div>
              );
            })}
      </nav>
      <div className="shrink-0 py-2">
        <AccountMenu recording={recording} />
      </div>
    </div>
  );
}
