// The one way rendered text (notes, tips, answers) opens a link: the browser, the in-app
// document viewer, or nothing; the page itself never navigates.
import { openLink } from "../generated/commands";
import { routeLink } from "../viewer/links";
import { requestViewer } from "../viewer/viewerRequests";

/** Opens an address in the system browser; a failure is only logged. */
export function openInBrowser(url: string): void {
  openLink({ url }).catch((error: unknown) => {
    console.warn("não deu para abrir o link no navegador", error);
  });
}

export function followLink(address: string): void {
  const target = routeLink(address);
  if (target === null) return;
  if (target.target === "navegador") {
    openInBrowser(target.url);
    return;
  }
  const { url, name, kind, host } = target;
  requestViewer({ url, name, kind, host });
}

/**
 * Every click on a link of the page goes through `followLink` instead of navigating: the
 * page never leaves itself for an address of the outside. Links to the page's own origin are
 * left to it. Answers the function that removes the routing.
 */
export function routeLinks(doc: Document = document): () => void {
  const onClick = (event: MouseEvent) => {
    if (event.defaultPrevented || event.button !== 0) return;
    const target = event.target instanceof Element ? event.target : null;
    const link = target?.closest("a[href]");
    if (!(link instanceof HTMLAnchorElement)) return;
    const href = link.href;
    if (href === "" || new URL(href, doc.baseURI).origin === doc.location.origin) return;
    event.preventDefault();
    followLink(href);
  };
  doc.addEventListener("click", onClick);
  return () => doc.removeEventListener("click", onClick);
}
