import { Monitor, Moon, Sparkles, Sun, type LucideIcon } from "lucide-react";
import { useTranslation } from "react-i18next";
import { HeaderMenu } from "../ui/HeaderControls";
import { MenuCheckItem } from "../ui/Menu";
import { THEMES, useTheme, type Theme } from "./theme";

const ICONS: Record<Theme, LucideIcon> = { light: Sun, dark: Moon, velmora: Sparkles, system: Monitor };
const LABELS: Record<Theme, string> = {
  light: "common.themeLight",
  dark: "common.themeDark",
  velmora: "common.themeVelmora",
  system: "common.themeSystem",
};

export function ThemeMenu() {
  const { t } = useTranslation();
  const { theme, resolved, setTheme } = useTheme();
  const Current = ICONS[resolved];
  return (
    <HeaderMenu label={t("common.theme")} description={t("headerCards.theme")} icon={<Current className="h-4 w-4" aria-hidden />}>
      {THEMES.map((name) => {
        const Icon = ICONS[name];
        return (
          <MenuCheckItem key={name} checked={theme === name} onSelect={() => setTheme(name)} icon={<Icon className="h-4 w-4" aria-hidden />}>
            {t(LABELS[name])}
          </MenuCheckItem>
        );
      })}
    </HeaderMenu>
  );
}
