// Where a clicked link goes: the system browser, the in-app document viewer, or nowhere.
// Pure, so the routing table reads as its cases.

/** The file kinds the viewer modal names and draws an icon for. */
export type FileKind = "pdf" | "planilha" | "apresentacao" | "documento" | "imagem" | "outro";

export type LinkTarget =
  | { target: "navegador"; url: string }
  | { target: "visualizador"; url: string; name: string | null; kind: FileKind; host: string };

/**
 * Hosts of the online Office documents (a setting): the SharePoint sites' suffix, the OneDrive
 * personal host and its short-link host. Their documents open in the viewer whatever their kind.
 */
export const DOCUMENT_HOSTS = {
  sharePointSuffix: ".sharepoint.com",
  oneDrivePersonal: "onedrive.live.com",
  oneDriveShort: "1drv.ms",
} as const;

const KINDS: Record<string, FileKind> = {
  pdf: "pdf",
  ...Object.fromEntries(["xls", "xlsx", "xlsm", "xlsb", "csv", "ods"].map((e) => [e, "planilha"])),
  ...Object.fromEntries(["ppt", "pptx", "pptm", "pps", "ppsx", "odp"].map((e) => [e, "apresentacao"])),
  ...Object.fromEntries(["doc", "docx", "docm", "dotx", "rtf", "txt", "md", "odt"].map((e) => [e, "documento"])),
  ...Object.fromEntries(["png", "jpg", "jpeg", "gif", "webp", "bmp", "svg"].map((e) => [e, "imagem"])),
};

/** The extension of a file name: after the final ".", 1 to 5 letters or digits, lower-cased. */
export function extensionOf(name: string): string | null {
  const m = /\.([A-Za-z0-9]{1,5})$/.exec(name);
  return m ? m[1].toLowerCase() : null;
}

export function fileKind(name: string | null): FileKind {
  const ext = name ? extensionOf(name) : null;
  return (ext !== null && KINDS[ext]) || "outro";
}

export function isDocumentHost(host: string): boolean {
  const h = host.toLowerCase();
  return (
    h.endsWith(DOCUMENT_HOSTS.sharePointSuffix) ||
    h === DOCUMENT_HOSTS.oneDrivePersonal ||
    h === DOCUMENT_HOSTS.oneDriveShort
  );
}

function decoded(segment: string): string {
  try {
    return decodeURIComponent(segment);
  } catch {
    return segment;
  }
}

/** The file a link names: its "file" query parameter, else the last path segment when that has an extension other than "aspx". */
export function fileName(url: URL): { name: string | null; fromPath: boolean } {
  const file = url.searchParams.get("file");
  if (file !== null) return { name: file, fromPath: false };
  const segments = url.pathname.split("/");
  const last = decoded(segments[segments.length - 1] ?? "");
  const ext = extensionOf(last);
  if (ext !== null && ext !== "aspx") return { name: last, fromPath: true };
  return { name: null, fromPath: false };
}

/** The decision for a clicked address; null when it goes nowhere. */
export function routeLink(address: string): LinkTarget | null {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return null;
  }
  // An address with a user name or password shows one host and may mean another: nowhere.
  if (url.username !== "" || url.password !== "") return null;
  if (url.protocol === "mailto:" || url.protocol === "http:") return { target: "navegador", url: url.href };
  if (url.protocol !== "https:" || url.hostname === "") return null;

  const { name, fromPath } = fileName(url);
  const kind = fileKind(name);
  const host = url.hostname;
  if (isDocumentHost(host)) {
    // Office documents named by their path open in the services' web viewer.
    if (fromPath && !url.pathname.includes("/_layouts/") && !url.searchParams.has("web")) {
      url.search = url.search === "" ? "?web=1" : `${url.search}&web=1`;
    }
    return { target: "visualizador", url: url.href, name, kind, host };
  }
  if (kind === "pdf" || kind === "imagem") return { target: "visualizador", url: url.href, name, kind, host };
  return { target: "navegador", url: url.href };
}
