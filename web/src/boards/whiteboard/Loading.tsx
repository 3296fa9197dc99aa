// What a whiteboard shows while its editor or its drawing loads.
import { Loader2 } from "lucide-react";
import { useTranslation } from "react-i18next";

export function Loading() {
  const { t } = useTranslation();
  return (
    <div role="status" className="flex h-full items-center justify-center gap-2 text-sm text-muted-foreground">
      <Loader2 className="h-4 w-4 animate-spin" aria-hidden />
      {t("meetings.lousa.loading")}
    </div>
  );
}
