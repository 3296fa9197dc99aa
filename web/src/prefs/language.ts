// Interface language: "pt" or "en", kept in "zel.lang".
import i18n from "i18next";
import { initReactI18next } from "react-i18next";
import { resources } from "../i18n";
import { readStored, writeStored } from "../lib/storage";

export type Language = "pt" | "en";
export const LANGUAGES: readonly { code: Language; label: string }[] = [
  { code: "pt", label: "Português" },
  { code: "en", label: "English" },
];
const LANG_KEY = "zel.lang";

function browserLanguage(): string {
  try {
    return navigator.language ?? "";
  } catch {
    return "";
  }
}

export function readLanguage(browser: string = browserLanguage()): Language {
  const raw = readStored(LANG_KEY);
  if (raw === "pt" || raw === "en") return raw;
  return browser.toLowerCase().startsWith("en") ? "en" : "pt";
}

function documentLanguage(lang: Language): string {
  return lang === "pt" ? "pt-BR" : "en";
}

/** Sets up the texts library once per page, with the stored or browser language. */
export function setupLanguage(): typeof i18n {
  if (!i18n.isInitialized) {
    void i18n.use(initReactI18next).init({
      resources,
      lng: readLanguage(),
      fallbackLng: "en",
      ns: ["translation"],
      defaultNS: "translation",
      interpolation: { escapeValue: false },
      returnNull: false,
      initAsync: false,
    });
    if (typeof document !== "undefined") document.documentElement.lang = documentLanguage(i18n.language === "en" ? "en" : "pt");
  }
  return i18n;
}

/** The language the texts are shown in ("pt" when none is resolved yet). */
export function currentLanguage(): Language {
  return i18n.resolvedLanguage === "en" ? "en" : "pt";
}

export function setLanguage(lang: Language): void {
  writeStored(LANG_KEY, lang);
  void i18n.changeLanguage(lang);
  document.documentElement.lang = documentLanguage(lang);
}
