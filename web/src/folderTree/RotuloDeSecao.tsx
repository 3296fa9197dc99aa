// A section label of a side column: its title in small capitals, the count in parentheses when
// there is one, and an optional action on the right.
import type { ReactNode } from "react";

export function RotuloDeSecao({ titulo, contagem, acao }: { titulo: string; contagem?: number; acao?: ReactNode }) {
  return (
    <div className="flex h-7 items-center justify-between gap-2 px-2 pt-2">
      <span className="truncate text-[11px] font-semibold uppercase tracking-wider text-muted-foreground" style={{ fontVariant: "small-caps" }}>
        {titulo}
        {contagem !== undefined && <span className="ml-1 tabular-nums">({contagem})</span>}
      </span>
      {acao}
    </div>
  );
}
