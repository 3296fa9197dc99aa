// The rail's modules once the features and the plug-in list have arrived, and the fallback
// when the active module is no longer among them.
import { useEffect, useMemo } from "react";
import { useTranslation } from "react-i18next";
import { useFeatures } from "../features/useFeatures";
import { usePluginList } from "../plugins/usePluginList";
import { readRailCount, storeRailCount } from "./layoutPrefs";
import { railModules, type RailModule } from "./modules";
import { useRouter } from "./router";
import { isPluginModule } from "./routes";

export interface ModulesState {
  modules: RailModule[];
  loading: boolean;
  placeholderCount: number;
}

export function useModules(email: string | undefined): ModulesState {
  const { i18n } = useTranslation();
  const lang = i18n.resolvedLanguage === "en" ? "en" : "pt";
  const { features } = useFeatures();
  const plugins = usePluginList(email);
  const { activeModule, switchModule } = useRouter();

  const modules = useMemo(() => railModules(features, plugins, lang), [features, plugins, lang]);
  const loading = features === undefined || plugins === undefined;
  const placeholderCount = useMemo(() => readRailCount(), []);

  useEffect(() => {
    if (!loading) storeRailCount(modules.length);
  }, [loading, modules.length]);

  useEffect(() => {
    const shown = modules.some((m) => m.id === activeModule);
    if (shown) return;
    const gone = isPluginModule(activeModule) ? plugins !== undefined : features !== undefined;
    if (gone) switchModule(modules[0]?.id ?? "chat");
  }, [modules, activeModule, features, plugins, switchModule]);

  return { modules, loading, placeholderCount };
}
