import { Languages } from "lucide-react";
import { useTranslation } from "react-i18next";
import { HeaderMenu } from "../ui/HeaderControls";
import { MenuCheckItem } from "../ui/Menu";
import { LANGUAGES, setLanguage } from "./language";

export function LanguageMenu() {
  const { t, i18n } = useTranslation();
  const resolved = i18n.resolvedLanguage === "en" ? "en" : "pt";
  return (
    <HeaderMenu label={t("common.language")} description={t("headerCards.language")} icon={<Languages className="h-4 w-4" aria-hidden />}>
      {LANGUAGES.map(({ code, label }) => (
        <MenuCheckItem key={code} checked={resolved === code} onSelect={() => setLanguage(code)}>
          {label}
        </MenuCheckItem>
      ))}
    </HeaderMenu>
  );
}
