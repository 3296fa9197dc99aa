// The remove button of a kanban or whiteboard block: a first press arms it (tinted red, "Click
// again to remove"), a second removes the block; leaving the button or losing the focus disarms
// it. Pressing it never takes the focus from the editor.
import { Trash2 } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";

export function RemoveButton({ onRemove }: { onRemove: () => void }) {
  const { t } = useTranslation();
  const [armed, setArmed] = useState(false);
  const label = armed ? t("meetings.noteBlock.confirmRemove") : t("meetings.noteBlock.remove");
  return (
    <button
      type="button"
      data-testid="tirar-bloco"
      data-armed={armed || undefined}
      title={label}
      aria-label={label}
      onMouseDown={(e) => e.preventDefault()}
      onClick={(e) => {
        e.preventDefault();
        e.stopPropagation();
        if (!armed) return setArmed(true);
        setArmed(false);
        onRemove();
      }}
      onMouseLeave={() => setArmed(false)}
      onBlur={() => setArmed(false)}
      className={`flex items-center gap-1 rounded-md border px-1.5 py-1 text-xs ${armed ? "border-destructive bg-destructive text-destructive-foreground" : "border-border bg-card hover:bg-accent"}`}
    >
      <Trash2 className="h-3.5 w-3.5" aria-hidden />
      {armed && <span>{t("meetings.noteBlock.confirmRemove")}</span>}
    </button>
  );
}
