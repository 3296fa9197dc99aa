import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { readStored, writeStored } from "../lib/storage";

export type Theme = "light" | "dark" | "velmora" | "system";
export type ResolvedTheme = Exclude<Theme, "system">;

export const THEMES: readonly Theme[] = ["light", "dark", "velmora", "system"];
const THEME_KEY = "zel.theme";
const DARK_QUERY = "(prefers-color-scheme: dark)";

export function readTheme(): Theme {
  const raw = readStored(THEME_KEY);
  return (THEMES as readonly string[]).includes(raw ?? "") ? (raw as Theme) : "system";
}

export function systemPrefersDark(): boolean {
  try {
    return typeof window.matchMedia === "function" && window.matchMedia(DARK_QUERY).matches;
  } catch {
    return false;
  }
}

export function resolveTheme(theme: Theme, prefersDark: boolean): ResolvedTheme {
  if (theme === "system") return prefersDark ? "dark" : "light";
  return theme;
}

function applyTheme(resolved: ResolvedTheme): void {
  document.documentElement.setAttribute("data-theme", resolved);
}

/** First thing every window does: set the theme before anything renders. */
export function prebootTheme(): void {
  applyTheme(resolveTheme(readTheme(), systemPrefersDark()));
}

interface ThemeValue {
  theme: Theme;
  resolved: ResolvedTheme;
  setTheme: (theme: Theme) => void;
}

const ThemeContext = createContext<ThemeValue | null>(null);

export function ThemeProvider({ children }: { children: ReactNode }) {
  const [theme, setThemeState] = useState<Theme>(readTheme);
  const [prefersDark, setPrefersDark] = useState<boolean>(systemPrefersDark);

  useEffect(() => {
    if (typeof window.matchMedia !== "function") return;
    const query = window.matchMedia(DARK_QUERY);
    const onChange = (e: MediaQueryListEvent) => setPrefersDark(e.matches);
    query.addEventListener?.("change", onChange);
    return () => query.removeEventListener?.("change", onChange);
  }, []);

  const resolved = resolveTheme(theme, prefersDark);
  useEffect(() => applyTheme(resolved), [resolved]);

  const setTheme = useCallback((next: Theme) => {
    setThemeState(next);
    writeStored(THEME_KEY, next);
  }, []);

  const value = useMemo(() => ({ theme, resolved, setTheme }), [theme, resolved, setTheme]);
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeValue {
  const value = useContext(ThemeContext);
  if (!value) throw new Error("useTheme precisa estar dentro de <ThemeProvider>");
  return value;
}

function documentIsDark(): boolean {
  const attr = document.documentElement.getAttribute("data-theme");
  return (attr ?? "light") !== "light";
}

/** For drawings and diagrams in any window: every theme but "light" counts as dark. */
export function useIsDark(): boolean {
  const [dark, setDark] = useState(documentIsDark);
  useEffect(() => {
    const observer = new MutationObserver(() => setDark(documentIsDark()));
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });
    return () => observer.disconnect();
  }, []);
  return dark;
}
