// The plug-in list of the signed-in user, with the last answer kept per e-mail in "zel.plugins".
import { useEffect, useState } from "react";
import { pluginsList, type Plugin } from "../generated/commands";
import { readStored, writeStored } from "../lib/storage";

const PLUGINS_KEY = "zel.plugins";
const NO_PLUGINS: Plugin[] = [];

/** The entries of the stored copy that still look like plug-ins (web storage is anyone's to edit). */
function storedEntries(list: unknown): Plugin[] {
  if (!Array.isArray(list)) return [];
  return list.filter(
    (p): p is Plugin =>
      !!p && typeof p === "object" && typeof (p as Plugin).id === "string" && typeof (p as Plugin).url === "string",
  );
}

export function cachedPlugins(email: string): Plugin[] {
  const raw = readStored(PLUGINS_KEY);
  if (!raw) return [];
  try {
    const cached = JSON.parse(raw) as { email?: unknown; plugins?: unknown };
    return cached && cached.email === email ? storedEntries(cached.plugins) : [];
  } catch {
    return [];
  }
}

const fetched = new Map<string, Promise<Plugin[]>>();

/** The list for this e-mail, asked of the core once per run (every screen shares the answer). */
export function loadPlugins(email: string): Promise<Plugin[]> {
  let pending = fetched.get(email);
  if (!pending) {
    pending = fetchPlugins(email);
    fetched.set(email, pending);
  }
  return pending;
}

/** Forgets the answers of this run (tests). */
export function forgetPluginLists(): void {
  fetched.clear();
}

async function fetchPlugins(email: string): Promise<Plugin[]> {
  try {
    const answer = await pluginsList();
    if (answer == null) return cachedPlugins(email);
    writeStored(PLUGINS_KEY, JSON.stringify({ email, plugins: answer }));
    return answer;
  } catch {
    return cachedPlugins(email);
  }
}

export function pluginName(plugin: Plugin, lang: "pt" | "en"): string {
  const name = lang === "en" ? plugin.nameEn : plugin.namePt;
  return name || plugin.id;
}

/** undefined until the list for this e-mail has arrived. */
export function usePluginList(email: string | undefined): Plugin[] | undefined {
  const [state, setState] = useState<{ email: string; plugins: Plugin[] } | undefined>(undefined);
  useEffect(() => {
    if (!email) return;
    let alive = true;
    void loadPlugins(email).then((plugins) => {
      if (alive) setState({ email, plugins });
    });
    return () => {
      alive = false;
    };
  }, [email]);
  if (!email) return NO_PLUGINS;
  return state && state.email === email ? state.plugins : undefined;
}
