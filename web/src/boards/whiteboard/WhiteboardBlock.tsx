// A whiteboard block in a note: a picture of the drawing (or an invitation to draw on an empty
// one) that opens the whiteboard, and the block's remove button. The picture follows the
// whiteboard's saves.
import { PenTool } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { RemoveButton } from "../../noteEditor/RemoveButton";
import type { WhiteboardSource } from "../../noteEditor/sources";
import { useIsDark } from "../../prefs/theme";
import { visible, type Element } from "./drawing";

export function WhiteboardBlock({ id, source, onRemove }: { id: string; source: WhiteboardSource; onRemove: () => void }) {
  const { t } = useTranslation();
  const dark = useIsDark();
  const [picture, setPicture] = useState<string | null | "vazia">(null);

  useEffect(() => {
    let alive = true;
    let round = 0;
    const draw = async () => {
      const mine = ++round;
      const elements = visible((await source.readElements(id)) as Element[]);
      if (!alive || mine !== round) return;
      if (elements.length === 0) return setPicture("vazia");
      try {
        const { previewOf } = await import("./preview");
        const url = await previewOf(elements, dark);
        if (alive && mine === round) setPicture(url);
      } catch (e) {
        console.warn("[lousa] sem prévia:", e);
      }
    };
    void draw();
    const stop = source.watch(id, () => void draw());
    return () => {
      alive = false;
      stop();
    };
  }, [source, id, dark]);

  return (
    <div className="group relative rounded-lg border border-border bg-card" data-testid="bloco-de-lousa" data-whiteboard={id}>
      <button
        type="button"
        onClick={() => source.open(id)}
        aria-label={t("meetings.lousa.open")}
        title={t("meetings.lousa.open")}
        data-testid="abrir-lousa"
        className="flex min-h-[8rem] w-full items-center justify-center overflow-hidden rounded-lg p-2 focus-visible:ring-2 focus-visible:ring-ring"
      >
        {picture && picture !== "vazia" ? (
          <img src={picture} alt={t("meetings.lousa.title")} className="max-h-72 max-w-full object-contain" />
        ) : (
          <span className="flex items-center gap-2 text-sm text-muted-foreground">
            <PenTool className="h-4 w-4" aria-hidden />
            {picture === "vazia" ? t("meetings.lousa.empty") : t("meetings.lousa.loading")}
          </span>
        )}
      </button>
      <div className="absolute right-2 top-2 opacity-0 transition-opacity focus-within:opacity-100 group-hover:opacity-100">
        <RemoveButton onRemove={onRemove} />
      </div>
    </div>
  );
}
