import * as Tooltip from "@radix-ui/react-tooltip";
import type { ReactNode } from "react";

/** A card with a title and a description shown while the pointer rests on its trigger. */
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
  return (
    <Tooltip.Root delayDuration={350}>
      <Tooltip.Trigger asChild>{children}</Tooltip.Trigger>
      <Tooltip.Portal>
        <Tooltip.Content
          side={side}
          sideOffset={8}
          collisionPadding={8}
          className="z-50 max-w-xs rounded-lg border border-border bg-popover px-3 py-2 text-popover-foreground shadow-lg"
        >
          <div className="text-sm font-medium">{title}</div>
          {description ? <div className="mt-1 text-xs text-muted-foreground">{description}</div> : null}
        </Tooltip.Content>
      </Tooltip.Portal>
    </Tooltip.Root>
  );
}
