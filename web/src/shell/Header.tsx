import { Minus, PanelLeftOpen, Search, Square, X } from "lucide-react";
import { useTranslation } from "react-i18next";
import { invoke, windowLabel } from "../lib/bridge";
import { isMac } from "../lib/platform";
import { LanguageMenu } from "../prefs/LanguageMenu";
import { TextSizeControl } from "../prefs/TextSizeControl";
import { ThemeMenu } from "../prefs/ThemeMenu";
import { HoverCard } from "./HoverCard";
import { RecordingPill } from "./RecordingPill";
import type { RecordingState } from "./useRecording";

function windowCommand(name: "minimize" | "toggle_maximize" | "close") {
  void invoke(`plugin:window|${name}`, { label: windowLabel() }).catch(() => undefined);
}

export function Header({
  showOpenSidebar,
  onOpenSidebar,
  showSearch,
  onSearch,
  recording,
}: {
  showOpenSidebar: boolean;
  onOpenSidebar: () => void;
  showSearch: boolean;
  onSearch: () => void;
  recording: RecordingState;
}) {
  const { t } = useTranslation();
  const mac = isMac();
  const searchKeys = mac ? "⌘K" : "Ctrl K";
  return (
    <header className="drag-region flex h-11 shrink-0 items-center gap-1 border-b border-border px-2">
      {showOpenSidebar && (
        <button
          type="button"
          className="header-button no-drag"
          aria-label={`${t("shell.expandSidebar")} (Ctrl+B)`}
          title={`${t("shell.expandSidebar")} (Ctrl+B)`}
          onClick={onOpenSidebar}
        >
          <PanelLeftOpen className="h-4 w-4" aria-hidden />
        </button>
      )}
      <div className="h-full flex-1" />
      <div className="no-drag flex items-center gap-1">
        {showSearch && (
          <HoverCard title={t("common.search")} description={t("headerCards.search", { atalho: searchKeys })}>
            <button
              type="button"
              onClick={onSearch}
              className="flex h-8 items-center gap-2 rounded-md border border-border px-2 text-xs text-muted-foreground hover:bg-accent"
            >
              <Search className="h-3.5 w-3.5" aria-hidden />
              <span>{t("common.search")}</span>
              <kbd className="rounded bg-muted px-1 font-sans text-[10px]">{searchKeys}</kbd>
            </button>
          </HoverCard>
        )}
        <RecordingPill recording={recording} />
        <LanguageMenu />
        <TextSizeControl />
        <ThemeMenu />
        {!mac && (
          <>
            <div className="mx-1 h-5 w-px bg-border" />
            <button type="button" className="header-button" aria-label="Minimizar" onClick={() => windowCommand("minimize")}>
              <Minus className="h-4 w-4" aria-hidden />
            </button>
            <button
              type="button"
              className="header-button"
              aria-label="Maximizar"
              onClick={() => windowCommand("toggle_maximize")}
            >
              <Square className="h-3.5 w-3.5" aria-hidden />
            </button>
            <button
              type="button"
              className="header-button hover:bg-destructive hover:text-destructive-foreground"
              aria-label="Fechar"
              onClick={() => windowCommand("close")}
            >
              <X className="h-4 w-4" aria-hidden />
            </button>
          </>
        )}
      </div>
    </header>
  );
}
