// Where a clicked link goes: the system browser, the in-app document viewer, or nowhere.
// Pure, so the routing table reads as its cases.

/** The file kinds the viewer modal names and draws an icon for. */
export type Tipo = "pdf" | "planilha" | "apresentacao" | "documento" | "imagem" | "outro";

export type Destino =
  | { para: "navegador"; url: string }
  | { para: "visualizador"; url: string; nome: string | null; tipo: Tipo; host: string };

/**
 * Hosts of the online Office documents (a setting): the SharePoint sites' suffix, the OneDrive
 * personal host and its short-link host. Their documents open in the viewer whatever their kind.
 */
export const HOSTS_DE_DOCUMENTOS = {
  sufixoSharePoint: ".sharepoint.com",
  oneDrivePessoal: "onedrive.live.com",
  oneDriveCurto: "1drv.ms",
} as const;

const TIPOS: Record<string, Tipo> = {
  pdf: "pdf",
  ...Object.fromEntries(["xls", "xlsx", "xlsm", "xlsb", "csv", "ods"].map((e) => [e, "planilha"])),
  ...Object.fromEntries(["ppt", "pptx", "pptm", "pps", "ppsx", "odp"].map((e) => [e, "apresentacao"])),
  ...Object.fromEntries(["doc", "docx", "docm", "dotx", "rtf", "txt", "md", "odt"].map((e) => [e, "documento"])),
  ...Object.fromEntries(["png", "jpg", "jpeg", "gif", "webp", "bmp", "svg"].map((e) => [e, "imagem"])),
};

/** The extension of a file name: after the final ".", 1 to 5 letters or digits, lower-cased. */
export function extensao(nome: string): string | null {
  const m = /\.([A-Za-z0-9]{1,5})$/.exec(nome);
  return m ? m[1].toLowerCase() : null;
}

export function tipoDoArquivo(nome: string | null): Tipo {
  const ext = nome ? extensao(nome) : null;
  return (ext !== null && TIPOS[ext]) || "outro";
}

export function hostDeDocumentos(host: string): boolean {
  const h = host.toLowerCase();
  return (
    h.endsWith(HOSTS_DE_DOCUMENTOS.sufixoSharePoint) ||
    h === HOSTS_DE_DOCUMENTOS.oneDrivePessoal ||
    h === HOSTS_DE_DOCUMENTOS.oneDriveCurto
  );
}

function decodificado(segmento: string): string {
  try {
    return decodeURIComponent(segmento);
  } catch {
    return segmento;
  }
}

/** The file a link names: its "file" query parameter, else the last path segment when that has an extension other than "aspx". */
export function nomeDoArquivo(url: URL): { nome: string | null; doCaminho: boolean } {
  const file = url.searchParams.get("file");
  if (file !== null) return { nome: file, doCaminho: false };
  const segmentos = url.pathname.split("/");
  const ultimo = decodificado(segmentos[segmentos.length - 1] ?? "");
  const ext = extensao(ultimo);
  if (ext !== null && ext !== "aspx") return { nome: ultimo, doCaminho: true };
  return { nome: null, doCaminho: false };
}

/** The decision for a clicked address; null when it goes nowhere. */
export function decidirLink(endereco: string): Destino | null {
  let url: URL;
  try {
    url = new URL(endereco);
  } catch {
    return null;
  }
  if (url.protocol === "mailto:" || url.protocol === "http:") return { para: "navegador", url: url.href };
  if (url.protocol !== "https:" || url.hostname === "") return null;

  const { nome, doCaminho } = nomeDoArquivo(url);
  const tipo = tipoDoArquivo(nome);
  const host = url.hostname;
  if (hostDeDocumentos(host)) {
    // Office documents named by their path open in the services' web viewer.
    if (doCaminho && !url.pathname.includes("/_layouts/") && !url.searchParams.has("web")) {
      url.search = url.search === "" ? "?web=1" : `${url.search}&web=1`;
    }
    return { para: "visualizador", url: url.href, nome, tipo, host };
  }
  if (tipo === "pdf" || tipo === "imagem") return { para: "visualizador", url: url.href, nome, tipo, host };
  return { para: "navegador", url: url.href };
}
