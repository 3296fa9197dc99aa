// The full-window layer a note's whiteboard opens in: its title, a close button (Escape on it
// closes too) and the whiteboard itself, whose code loads the first time one opens.
import { X } from "lucide-react";
import { Suspense, lazy } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import type { NoteOwner } from "../../noteEditor/sources";
import { useIsDark } from "../../prefs/theme";
import { Loading } from "./Loading";
import type { SharedWhiteboard } from "./shared";

const LocalWhiteboard = lazy(() => import("./LocalWhiteboard"));
const SharedNoteWhiteboard = lazy(() => import("./SharedNoteWhiteboard"));

export function WhiteboardDialog({ id, owner: dono, shared, onClose }: { id: string; owner: NoteOwner | null; shared?: SharedWhiteboard | null; onClose: () => void }) {
  const { t } = useTranslation();
  const dark = useIsDark();
  // Above the page, outside its layout and its handlers.
  return createPortal(
    <div
      role="dialog"
      aria-modal="true"
      aria-label={t("meetings.lousa.title")}
      data-testid="janela-da-lousa"
      // Escape belongs to the drawing (it ends a tool or a selection); on the layer's own header it closes.
      onKeyDown={(e) => {
        if (e.key === "Escape" && !(e.target as HTMLElement).closest(".excalidraw")) onClose();
      }}
      className={`fixed inset-0 z-50 flex flex-col ${dark ? "dark bg-neutral-900 text-neutral-100" : "bg-background text-foreground"}`}
    >
      <header className="flex items-center justify-between border-b border-border px-4 py-2">
        <h2 className="font-display text-base font-semibold">{t("meetings.lousa.title")}</h2>
        <button
          type="button"
          onClick={onClose}
          data-testid="fechar-lousa"
          aria-label={t("meetings.lousa.close")}
          title={t("meetings.lousa.close")}
          className="flex h-8 w-8 items-center justify-center rounded-md hover:bg-accent focus-visible:ring-2 focus-visible:ring-ring"
        >
          <X className="h-4 w-4" aria-hidden />
        </button>
      </header>
      <div className="min-h-0 flex-1">
        <Suspense fallback={<Loading />}>
          {shared ? <SharedNoteWhiteboard whiteboard={shared} dark={dark} focusOnOpen /> : <LocalWhiteboard id={id} owner={dono} dark={dark} focusOnOpen />}
        </Suspense>
      </div>
    </div>,
    document.body,
  );
}
