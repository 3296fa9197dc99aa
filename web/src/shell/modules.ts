// The modules of the rail: the four built-in ones, gated by features, then one per plug-in.
import type { LucideIcon } from "lucide-react";
import { CalendarDays, MessagesSquare, NotebookPen, Puzzle, SquareKanban } from "lucide-react";
import type { Features } from "../features/useFeatures";
import { canUse } from "../features/useFeatures";
import type { Plugin } from "../generated/commands";
import { pluginName } from "../plugins/usePluginList";

export interface RailModule {
  id: string;
  /** i18n key of the label for built-in modules; the plug-in's name otherwise. */
  labelKey?: string;
  label?: string;
  /** i18n key of the description. */
  descriptionKey: string;
  icon: LucideIcon;
  /** The plug-in's icon address, for plug-in modules that carry one. */
  iconUrl?: string;
  dividerAfter: boolean;
  builtIn: boolean;
}

interface BuiltIn {
  id: "chat" | "meetings" | "notes" | "boards";
  feature: string | null;
  dividerAfter: boolean;
  icon: LucideIcon;
  /** Whether the module has a sidebar area in this build (an empty sidebar is not shown). */
  sidebar: boolean;
}

const BUILT_IN: readonly BuiltIn[] = [
  { id: "chat", feature: null, dividerAfter: true, icon: MessagesSquare, sidebar: true },
  { id: "meetings", feature: "meeting", dividerAfter: false, icon: CalendarDays, sidebar: true },
  { id: "notes", feature: null, dividerAfter: false, icon: NotebookPen, sidebar: true },
  { id: "boards", feature: "board", dividerAfter: false, icon: SquareKanban, sidebar: true },
];

/** Whether this module shows a sidebar (plug-in modules never do). */
export function hasSidebar(activeModule: string): boolean {
  return BUILT_IN.some((m) => m.id === activeModule && m.sidebar);
}

/** Built-in modules shown for the features answer: ungated ones always, gated ones once the list names them. */
export function builtInModules(features: Features): RailModule[] {
  return BUILT_IN.filter((m) => m.feature === null || (features !== undefined && canUse(features, m.feature))).map(
    (m) => ({
      id: m.id,
      labelKey: `nav.${m.id}`,
      descriptionKey: `shell.moduleInfo.${m.id}`,
      icon: m.icon,
      dividerAfter: m.dividerAfter,
      builtIn: true,
    }),
  );
}

function safeIconUrl(icon: string | null | undefined): string | undefined {
  if (!icon) return undefined;
  return /^data:image\//i.test(icon) ? icon : undefined;
}

export function railModules(features: Features, plugins: Plugin[] | undefined, lang: "pt" | "en"): RailModule[] {
  const modules = builtInModules(features);
  const pluginModules: RailModule[] = (plugins ?? []).map((p) => ({
    id: `plugin:${p.id}`,
    label: pluginName(p, lang),
    descriptionKey: "plugins.description",
    icon: Puzzle,
    iconUrl: safeIconUrl(p.icon),
    dividerAfter: false,
    builtIn: false,
  }));
  if (pluginModules.length > 0 && modules.length > 0) {
    modules[modules.length - 1] = { ...modules[modules.length - 1], dividerAfter: true };
  }
  return [...modules, ...pluginModules];
}
