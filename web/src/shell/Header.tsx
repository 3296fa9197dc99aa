import { Minus, PanelLeftOpen, Search, Square, X, type LucideIcon } from "lucide-react";
import { useTranslation } from "react-i18next";
import { AudioCard } from "../audio/AudioCard";
import { BackupCard } from "../backup/BackupCard";
import { services } from "../generated/commands";
import { isMac } from "../lib/platform";
import { LanguageMenu } from "../prefs/LanguageMenu";
import { TextSizeControl } from "../prefs/TextSizeControl";
import { ThemeMenu } from "../prefs/ThemeMenu";
import { HoverCard } from "../ui/HoverCard";
import { RecordingPill } from "./RecordingPill";
import type { RecordingState } from "./useRecording";
import { IconButton } from "../ui/IconButton";

type WindowCommand = "minimize" | "toggleMaximize" | "close";

/** The shell acts on the window that calls. */
function windowCommand(name: WindowCommand) {
  void services.window[name]().catch(() => undefined);
}

const WINDOW_BUTTONS: ReadonlyArray<{ command: WindowCommand; labelKey: string; icon: LucideIcon; className: string }> = [
  { command: "minimize", labelKey: "shell.minimize", icon: Minus, className: "" },
  { command: "toggleMaximize", labelKey: "shell.maximize", icon: Square, className: "[&>svg]:h-3.5 [&>svg]:w-3.5" },
  { command: "close", labelKey: "common.close", icon: X, className: "hover:bg-destructive hover:text-destructive-foreground" },
];

export function Header({
  showOpenSidebar,
  onOpenSidebar,
  showSearch,
  onSearch,
  recording,
  textSize = true,
  audio = true,
}: {
  showOpenSidebar: boolean;
  onOpenSidebar: () => void;
  showSearch: boolean;
  onSearch: () => void;
  recording: RecordingState;
  /** The text size control (not on the sign-in screen, where the size does not apply yet). */
  textSize?: boolean;
  /** The audio card (only in the main shell). */
  audio?: boolean;
}) {
  const { t } = useTranslation();
  const mac = isMac();
  const searchKeys = mac ? "⌘K" : "Ctrl K";
  return (
    <header className="drag-region flex h-11 shrink-0 items-center gap-1 border-b border-border px-2">
      {showOpenSidebar && (
        <IconButton
          label={`${t("shell.expandSidebar")} (Ctrl+B)`}
          icon={PanelLeftOpen}
          className="no-drag"
          onClick={onOpenSidebar}
        />
      )}
      <div className="h-full min-w-0 flex-1" />
      {/* In a narrow or zoomed window the controls give way (clipped from the left) and the
          window's own buttons stay on screen. */}
      <div className="no-drag flex min-w-0 shrink items-center justify-end gap-1 overflow-x-clip py-1" data-testid="controles-do-topo">
        {/* In a narrow or zoomed window the search keeps only its icon, so the controls beside it fit. */}
        {showSearch && (
          <HoverCard title={t("search.entry")} description={t("headerCards.search", { "atalho": searchKeys })}>
            <button
              type="button"
              onClick={onSearch}
              aria-label={t("search.entry")}
              className="flex h-8 shrink-0 items-center gap-2 whitespace-nowrap rounded-md border border-border px-2 text-xs text-muted-foreground hover:bg-accent"
            >
              <Search className="h-3.5 w-3.5" aria-hidden />
              <span className="max-sm:hidden">{t("search.entry")}</span>
              <kbd className="rounded bg-muted px-1 font-sans text-[10px] max-sm:hidden">{searchKeys}</kbd>
            </button>
          </HoverCard>
        )}
        <RecordingPill recording={recording} />
        {audio && <AudioCard />}
        <BackupCard />
        <LanguageMenu />
        {textSize && <TextSizeControl />}
        <ThemeMenu />
      </div>
      {!mac && (
        <div className="no-drag flex shrink-0 items-center gap-1" data-testid="botoes-da-janela">
          {/* The window's own buttons stay out of the Tab cycle, as a title bar's do. */}
          <>
            <div className="mx-1 h-5 w-px shrink-0 bg-border" />
            {WINDOW_BUTTONS.map(({ command, labelKey, icon: Icon, className }) => (
              <button
                key={command}
                type="button"
                tabIndex={-1}
                className={`header-button ${className}`}
                aria-label={t(labelKey)}
                title={t(labelKey)}
                onClick={() => windowCommand(command)}
              >
                <Icon className="h-4 w-4" aria-hidden />
              </button>
            ))}
          </>
        </div>
      )}
    </header>
  );
}
