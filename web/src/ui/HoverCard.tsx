import * as Tooltip from "@radix-ui/react-tooltip";
import type { FocusEvent, ReactNode } from "react";

// Which input moved focus last. A card opens on focus only when the user tabbed onto its
// trigger: not when a click focused it, and not when a menu closing (by a click or by Escape)
// handed focus back to the trigger, so a card never pops up over the page uninvited.
let tabbed = false;
let tracking = false;
function trackFocusInput(): void {
  if (tracking || typeof document === "undefined") return;
  tracking = true;
  document.addEventListener("keydown", (e) => (tabbed = e.key === "Tab"), true);
  document.addEventListener("pointerdown", () => (tabbed = false), true);
}

function focusVisible(element: Element): boolean {
  try {
    return element.matches(":focus-visible");
  } catch {
    return true; // engines without the selector: the Tab key alone decides
  }
}

/** Whether a focus on `element` should open its card. */
export function opensOnFocus(element: Element): boolean {
  return tabbed && focusVisible(element);
}

/**
 * A card with a title and a description shown while the pointer rests on its trigger, or
 * while the trigger has keyboard focus. It takes no pointer events, so it never stands
 * between the pointer and the page below it.
 */
export function HoverCard({
  title,
  description,
  children,
  side = "bottom",
}: {
  title: ReactNode;
  description?: ReactNode;
  children: ReactNode;
  side?: "top" | "right" | "bottom" | "left";
}) {
  trackFocusInput();
  return (
    <Tooltip.Root delayDuration={350} disableHoverableContent>
      <Tooltip.Trigger
        asChild
        onFocus={(e: FocusEvent<HTMLElement>) => {
          // A prevented focus event keeps the tooltip from opening on it.
          if (!opensOnFocus(e.currentTarget)) e.preventDefault();
        }}
      >
        {children}
      </Tooltip.Trigger>
      <Tooltip.Portal>
        <Tooltip.Content
          side={side}
          sideOffset={8}
          collisionPadding={8}
          data-testid="cartao-flutuante"
          className="hover-card pointer-events-none z-50 max-w-xs rounded-lg border border-border bg-popover px-3 py-2 text-popover-foreground shadow-lg"
        >
          <div className="text-sm font-medium">{title}</div>
          {description ? <div className="mt-1 text-xs text-muted-foreground">{description}</div> : null}
        </Tooltip.Content>
      </Tooltip.Portal>
    </Tooltip.Root>
  );
}
