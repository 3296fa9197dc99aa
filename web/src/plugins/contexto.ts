// The context a plug-in page receives when it connects, built afresh each time.
import type { Plugin } from "../generated/commands";
import { CAPACIDADES, PONTE } from "./ponte";

export interface DadosDoContexto {
  versao: string;
  plugin: Plugin;
  icone: string | null;
  sessao: { name: string; email: string } | null;
  foto: string | null;
  tema: string;
  idioma: "pt" | "en";
  features: string[] | null | undefined;
  maximizada: boolean;
}

/** Only addresses a page may show without reaching elsewhere through them. */
function fotoSegura(foto: string | null): string | null {
  return foto && (foto.startsWith("https:") || foto.startsWith("data:image/")) ? foto : null;
}

export function montarContexto(d: DadosDoContexto) {
  const plugin: { id: string; nome: { pt: string; en: string }; icone?: string } = {
    id: d.plugin.id,
    nome: { pt: d.plugin.namePt || d.plugin.id, en: d.plugin.nameEn || d.plugin.id },
  };
  if (d.icone) plugin.icone = d.icone;
  return {
    ponte: PONTE,
    zel: { versao: d.versao, plataforma: "linux" },
    plugin,
    capacidades: [...CAPACIDADES],
    usuario: {
      nome: d.sessao?.name || d.sessao?.email || "",
      email: d.sessao?.email ?? "",
      foto: fotoSegura(d.foto),
    },
    tema: d.tema,
    idioma: d.idioma,
    features: d.features ?? [],
    janela: { maximizada: d.maximizada },
  };
}
