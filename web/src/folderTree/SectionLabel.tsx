// A section label of a side column: its title in small capitals, the count in parentheses when
// there is one, and an optional action on the right.
import type { ReactNode } from "react";

export function SectionLabel({ title, count, action }: { title: string; count?: number; action?: ReactNode }) {
  return (
    <div className="flex h-7 items-center justify-between gap-2 px-2 pt-2">
      <span className="truncate text-[11px] font-semibold uppercase tracking-wider text-muted-foreground" style={{ fontVariant: "small-caps" }}>
        {title}
        {count !== undefined && <span className="ml-1 tabular-nums">({count})</span>}
      </span>
      {action}
    </div>
  );
}
