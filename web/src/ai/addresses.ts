// Which addresses rendered AI text may keep. Pure, so the rules read as their cases.

const SAFE_SCHEMES = new Set(["http", "https", "irc", "ircs", "mailto", "xmpp"]);

/** An image stored with notes: never loaded by the AI text, only named. */
export function isNoteImage(url: string): boolean {
  return url.startsWith("zel-img:");
}

/** An image carried inside the text itself. */
export function isInlineImage(url: string): boolean {
  return /^data:image\//i.test(url);
}

/**
 * The address a link or image keeps: `zel-img:` as it is; otherwise the address when it has no
 * scheme (no ":" before the first "/", "?" or "#") or a scheme of http, https, irc, ircs, mailto
 * or xmpp in any case; anything else becomes empty. Images may also carry their bytes
 * (`data:image/…`).
 */
export function safeUrl(url: string, forImage = false): string {
  if (isNoteImage(url)) return url;
  if (forImage && isInlineImage(url)) return url;
  const colon = url.indexOf(":");
  if (colon === -1) return url;
  const firstBreak = [url.indexOf("/"), url.indexOf("?"), url.indexOf("#")].filter((i) => i !== -1);
  if (firstBreak.some((i) => i < colon)) return url;
  return SAFE_SCHEMES.has(url.slice(0, colon).toLowerCase()) ? url : "";
}

/** Whether an image address would be fetched from outside this program. */
export function isRemote(url: string): boolean {
  return /^https?:/i.test(url) || url.startsWith("//");
}
