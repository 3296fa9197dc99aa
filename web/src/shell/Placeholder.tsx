import { CalendarDays, type LucideIcon } from "lucide-react";
import { useTranslation } from "react-i18next";
import { useRouter } from "./router";

/**
 * What a module shows where its screens are not part of this build yet: what is missing, and
 * a way to what is built (the meetings home).
 */
export function ModulePlaceholder({
  icon: Icon,
  titleKey,
  textKey = "shell.notReady",
}: {
  icon: LucideIcon;
  titleKey: string;
  textKey?: string;
}) {
  const { t } = useTranslation();
  const { go } = useRouter();
  return (
    <div data-testid="pagina-pendente" className="flex h-full flex-col items-center justify-center gap-3 p-8 text-center">
      <Icon className="h-10 w-10 text-muted-foreground" aria-hidden />
      <h2 className="text-lg">{t(titleKey)}</h2>
      <p className="max-w-sm text-sm text-muted-foreground">{t(textKey)}</p>
      <button type="button" className="btn-primary mt-2" onClick={() => go({ kind: "nav", navId: "meetings" })}>
        <CalendarDays className="h-4 w-4" aria-hidden />
        {t("shell.openMeetings")}
      </button>
    </div>
  );
}
