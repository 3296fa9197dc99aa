// The header's buttons that open something, each with its hover card: a menu of choices
// (language, theme) or a panel (audio, backup).
import * as Popover from "@radix-ui/react-popover";
import type { ReactNode } from "react";
import { HoverCard } from "./HoverCard";
import { MenuContent, MenuRoot, MenuTrigger } from "./Menu";

interface HeaderTriggerProps {
  /** The button's accessible name and its card's title. */
  label: string;
  /** The card's text. */
  description: string;
  /** What the button shows. */
  icon: ReactNode;
}

/** A header button that opens a menu (its items are the children). */
export function HeaderMenu({ label, description, icon, children }: HeaderTriggerProps & { children: ReactNode }) {
  return (
    <MenuRoot>
      <HoverCard title={label} description={description}>
        <MenuTrigger asChild>
          <button type="button" aria-label={label} className="header-button">
            {icon}
          </button>
        </MenuTrigger>
      </HoverCard>
      <MenuContent>{children}</MenuContent>
    </MenuRoot>
  );
}

/** A header button that opens a panel below it (the children). */
export function HeaderPopover({
  label,
  description,
  icon,
  open,
  onOpenChange,
  testId,
  buttonClassName,
  panelClassName = "",
  panelLabel,
  children,
}: HeaderTriggerProps & {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  testId?: string;
  /** More classes for the button (on top of the header's button look). */
  buttonClassName?: string;
  /** More classes for the panel (on top of the popover's look). */
  panelClassName?: string;
  /** The panel's accessible name; the button's label when none is given. */
  panelLabel?: string;
  children: ReactNode;
}) {
  return (
    <Popover.Root open={open} onOpenChange={onOpenChange}>
      <HoverCard title={label} description={description}>
        <Popover.Trigger asChild>
          <button
            type="button"
            aria-label={label}
            className={buttonClassName ? `header-button ${buttonClassName}` : "header-button"}
            data-testid={testId}
          >
            {icon}
          </button>
        </Popover.Trigger>
      </HoverCard>
      <Popover.Portal>
        <Popover.Content
          align="end"
          sideOffset={6}
          collisionPadding={8}
          aria-label={panelLabel ?? label}
          className={`z-50 w-[22rem] max-w-[calc(100vw-1rem)] rounded-lg border border-border bg-popover p-4 text-popover-foreground shadow-xl ${panelClassName}`.trim()}
        >
          {children}
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
