// The context a plug-in page receives when it connects, built afresh each time.
import type { Plugin } from "../generated/commands";
import { CAPABILITIES } from "./methods";
import { BRIDGE_VERSION } from "./pluginBridge";

export interface ContextData {
  version: string;
  plugin: Plugin;
  icon: string | null;
  session: { name: string; email: string } | null;
  photo: string | null;
  theme: string;
  language: "pt" | "en";
  features: string[] | null | undefined;
  maximized: boolean;
}

/** Only addresses a page may show without reaching elsewhere through them. */
function safePhoto(photo: string | null): string | null {
  return photo && (photo.startsWith("https:") || photo.startsWith("data:image/")) ? photo : null;
}

export function buildContext(d: ContextData) {
  const plugin: Record<string, unknown> = {
    "id": d.plugin.id,
    "nome": { "pt": d.plugin.namePt || d.plugin.id, "en": d.plugin.nameEn || d.plugin.id },
  };
  if (d.icon) plugin["icone"] = d.icon;
  return {
    "ponte": BRIDGE_VERSION,
    "zel": { "versao": d.version, "plataforma": "linux" },
    "plugin": plugin,
    "capacidades": [...CAPABILITIES],
    "usuario": {
      "nome": d.session?.name || d.session?.email || "",
      "email": d.session?.email ?? "",
      "foto": safePhoto(d.photo),
    },
    "tema": d.theme,
    "idioma": d.language,
    "features": d.features ?? [],
    "janela": { "maximizada": d.maximized },
  };
}
