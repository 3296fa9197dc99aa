// Files as data URLs: how the page reads a file into one, and the parts of one.

/** The file read whole as a data URL. */
export function readDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === "string" ? resolve(reader.result) : reject(new Error("sem resultado")));
    reader.onerror = () => reject(reader.error ?? new Error("leitura falhou"));
    reader.readAsDataURL(file);
  });
}

/** The type named in a data URL's header (default "image/png") and the base64 after its comma. */
export function dataUrlParts(url: string): { mime: string; data: string } {
  const comma = url.indexOf(",");
  const header = comma < 0 ? "" : url.slice(0, comma);
  const mime = /^data:([^;,]+)/.exec(header)?.[1] || "image/png";
  return { mime, data: comma < 0 ? "" : url.slice(comma + 1) };
}
