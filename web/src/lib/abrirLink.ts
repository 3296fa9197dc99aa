// The one way rendered text (notes, tips, answers) opens a link: the browser, the in-app
// document viewer, or nothing; the page itself never navigates.
import { openLink } from "../generated/commands";
import { decidirLink } from "../viewer/links";
import { pedirVisualizador } from "../viewer/viewerRequests";

/** Opens an address in the system browser; a failure is only logged. */
export function abrirNoNavegador(url: string): void {
  openLink({ url }).catch((error: unknown) => {
    console.warn("não deu para abrir o link no navegador", error);
  });
}

export function abrirLink(endereco: string): void {
  const destino = decidirLink(endereco);
  if (destino === null) return;
  if (destino.para === "navegador") {
    abrirNoNavegador(destino.url);
    return;
  }
  const { url, nome, tipo, host } = destino;
  pedirVisualizador({ url, nome, tipo, host });
}

/**
 * Every click on a link of the page goes through `abrirLink` instead of navigating: the
 * page never leaves itself for an address of the outside. Links to the page's own origin are
 * left to it. Answers the function that removes the routing.
 */
export function rotearLinks(doc: Document = document): () => void {
  const onClick = (event: MouseEvent) => {
    if (event.defaultPrevented || event.button !== 0) return;
    const target = event.target instanceof Element ? event.target : null;
    const link = target?.closest("a[href]");
    if (!(link instanceof HTMLAnchorElement)) return;
    const href = link.href;
    if (href === "" || new URL(href, doc.baseURI).origin === doc.location.origin) return;
    event.preventDefault();
    abrirLink(href);
  };
  doc.addEventListener("click", onClick);
  return () => doc.removeEventListener("click", onClick);
}
