// The enhanced-notes tab: an ordinary tab while another one is open; pressed again once it is
// the open tab, it opens a small menu to enhance the notes (or write them again).
import * as Popover from "@radix-ui/react-popover";
import { Loader2, Sparkles } from "lucide-react";
import { useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";

export interface TabMenu {
  open: boolean;
  setOpen: (open: boolean) => void;
  /** Spread on the tab's trigger: a press opens the menu only when the tab was open already. */
  triggerProps: {
    onPointerDown: () => void;
    onKeyDown: () => void;
    onClick: () => void;
  };
}

/** `active`: the enhanced tab is the open one. */
export function useEnhancedTab(active: boolean): TabMenu {
  const [open, setOpen] = useState(false);
  // Whether the tab was the open one when the press began (the press itself opens the tab
  // before its click arrives).
  // The same for the menu: a press on the tab while it is open closes it (the press outside the
  // menu has closed it already by the time the click arrives).
  const pressed = useRef({ active: false, open: false });
  const now = useRef({ active, open });
  now.current = { active, open };
  const remember = () => {
    pressed.current = { ...now.current };
  };
  return {
    open,
    setOpen,
    triggerProps: {
      onPointerDown: remember,
      onKeyDown: remember,
      onClick: () => {
        if (pressed.current.active) setOpen(!pressed.current.open);
        pressed.current = { active: false, open: false };
      },
    },
  };
}

interface EnhancedTabProps {
  menu: TabMenu;
  running: boolean;
  hasNotes: boolean;
  onRun: () => void;
  /** The tab's trigger. */
  children: ReactNode;
}

export function EnhancedTab({ menu, running, hasNotes, onRun, children }: EnhancedTabProps) {
  const { t } = useTranslation();
  return (
    <Popover.Root open={menu.open} onOpenChange={menu.setOpen}>
      <Popover.Anchor asChild>
        <span className="flex shrink-0">{children}</span>
      </Popover.Anchor>
      <Popover.Portal>
        <Popover.Content
          align="start"
          sideOffset={4}
          collisionPadding={8}
          aria-label={t("meetings.enhancedNotes")}
          data-testid="menu-da-melhorada"
          className="z-50 flex min-w-[12rem] flex-col gap-1 rounded-lg border border-border bg-popover p-2 text-popover-foreground shadow-xl"
        >
          <p className="px-1 text-xs font-medium text-muted-foreground">{t("meetings.enhancedNotes")}</p>
          <button
            type="button"
            className="btn-ghost inline-flex items-center gap-2 px-2 py-1.5 text-sm"
            disabled={running}
            onClick={() => {
              menu.setOpen(false);
              onRun();
            }}
          >
            {running ? <Loader2 className="h-4 w-4 animate-spin" aria-hidden /> : <Sparkles className="h-4 w-4" aria-hidden />}
            {hasNotes ? t("meetings.regenerate") : t("meetings.generate")}
          </button>
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
