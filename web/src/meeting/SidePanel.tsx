// The meeting page's side area: one panel at a time (the copilot's tips or the recap of the
// previous meeting), with its header (icon, title, close button) and a body that scrolls.
import { PanelRightClose } from "lucide-react";
import type { ReactNode } from "react";

/** What the side area shows. */
export type SidePanelKind = "copilot" | "recap";

interface SidePanelProps {
  title: string;
  /** The panel's accessible name, when it differs from the title. */
  label?: string;
  icon: ReactNode;
  closeLabel: string;
  onClose: () => void;
  testId: string;
  /** Between the header and the body (the copilot's filter chips, say). */
  toolbar?: ReactNode;
  children: ReactNode;
}

export function SidePanel({ title, label, icon, closeLabel, onClose, testId, toolbar, children }: SidePanelProps) {
  return (
    <section aria-label={label ?? title} data-testid={testId} className="flex h-full min-h-0 w-80 flex-col border-l border-border bg-background">
      <header className="flex items-center gap-2 border-b border-border px-3 py-2">
        {icon}
        <h2 className="flex-1 text-sm font-medium">{title}</h2>
        <button type="button" className="btn-ghost p-1" title={closeLabel} aria-label={closeLabel} onClick={onClose}>
          <PanelRightClose className="h-4 w-4" aria-hidden />
        </button>
      </header>
      {toolbar}
      <div className="flex min-h-0 flex-1 flex-col gap-2 overflow-auto p-3">{children}</div>
    </section>
  );
}
