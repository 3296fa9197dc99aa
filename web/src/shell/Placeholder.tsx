import type { LucideIcon } from "lucide-react";
import { useTranslation } from "react-i18next";

/** What a module shows where its screens are not part of this build yet. */
export function ModulePlaceholder({ icon: Icon, titleKey }: { icon: LucideIcon; titleKey: string }) {
  const { t } = useTranslation();
  return (
    <div data-testid="pagina-pendente" className="flex h-full flex-col items-center justify-center gap-3 p-8 text-center">
      <Icon className="h-10 w-10 text-muted-foreground" aria-hidden />
      <h2 className="text-lg">{t(titleKey)}</h2>
      <p className="max-w-sm text-sm text-muted-foreground">{t("shell.notReady")}</p>
    </div>
  );
}
