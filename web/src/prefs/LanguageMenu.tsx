import { Languages } from "lucide-react";
import { useTranslation } from "react-i18next";
import { HoverCard } from "../shell/HoverCard";
import { MenuCheckItem, MenuContent, MenuRoot, MenuTrigger } from "../ui/Menu";
import { LANGUAGES, setLanguage } from "./language";

export function LanguageMenu() {
  const { t, i18n } = useTranslation();
  const resolved = i18n.resolvedLanguage === "en" ? "en" : "pt";
  return (
    <MenuRoot>
      <HoverCard title={t("common.language")} description={t("headerCards.language")}>
        <MenuTrigger asChild>
          <button type="button" aria-label={t("common.language")} className="header-button">
            <Languages className="h-4 w-4" aria-hidden />
          </button>
        </MenuTrigger>
      </HoverCard>
      <MenuContent>
        {LANGUAGES.map(({ code, label }) => (
          <MenuCheckItem key={code} checked={resolved === code} onSelect={() => setLanguage(code)}>
            {label}
          </MenuCheckItem>
        ))}
      </MenuContent>
    </MenuRoot>
  );
}
