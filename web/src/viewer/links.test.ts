// @vitest-environment jsdom
// The link rules are plain logic, but the last tests route real clicks in a page.
import { callsOf, fail, answer, settled } from "../test/fakeBridge";
import { followLink } from "../lib/followLink";
import { routeLink, fileKind } from "./links";
import { endRequest, currentRequest } from "./viewerRequests";

afterEach(() => {
  const p = currentRequest();
  if (p) endRequest(p.n);
});

describe("link routing", () => {
  it.each([
    // Office documents on the document hosts open in the viewer, in the services' web view.
    [
      "https://velmora.sharepoint.com/sites/x/Shared%20Documents/Plano%20anual.docx",
      { target: "visualizador", url: "https://velmora.sharepoint.com/sites/x/Shared%20Documents/Plano%20anual.docx?web=1", name: "Plano anual.docx", kind: "documento", host: "velmora.sharepoint.com" },
    ],
    [
      "https://velmora.sharepoint.com/sites/x/Planilha.xlsx?d=w123",
      { target: "visualizador", url: "https://velmora.sharepoint.com/sites/x/Planilha.xlsx?d=w123&web=1", name: "Planilha.xlsx", kind: "planilha", host: "velmora.sharepoint.com" },
    ],
    // Already a web view, a layouts page, or a name from "file": left as they are.
    [
      "https://velmora.sharepoint.com/a/Deck.pptx?web=0",
      { target: "visualizador", url: "https://velmora.sharepoint.com/a/Deck.pptx?web=0", name: "Deck.pptx", kind: "apresentacao", host: "velmora.sharepoint.com" },
    ],
    [
      "https://velmora.sharepoint.com/_layouts/15/Doc.aspx?sourcedoc=%7B1%7D&file=Ata.docx&action=default",
      { target: "visualizador", url: "https://velmora.sharepoint.com/_layouts/15/Doc.aspx?sourcedoc=%7B1%7D&file=Ata.docx&action=default", name: "Ata.docx", kind: "documento", host: "velmora.sharepoint.com" },
    ],
    [
      "https://velmora.sharepoint.com/sites/x/_layouts/Relatorio.docx",
      { target: "visualizador", url: "https://velmora.sharepoint.com/sites/x/_layouts/Relatorio.docx", name: "Relatorio.docx", kind: "documento", host: "velmora.sharepoint.com" },
    ],
    // A site page (.aspx) and a short link have no file name, and still open in the viewer.
    [
      "https://velmora.sharepoint.com/sites/x/SitePages/Home.aspx",
      { target: "visualizador", url: "https://velmora.sharepoint.com/sites/x/SitePages/Home.aspx", name: null, kind: "outro", host: "velmora.sharepoint.com" },
    ],
    [
      "https://1drv.ms/w/s!AbC",
      { target: "visualizador", url: "https://1drv.ms/w/s!AbC", name: null, kind: "outro", host: "1drv.ms" },
    ],
    [
      "https://ONEDRIVE.live.com/edit?id=1&file=Notas.txt",
      { target: "visualizador", url: "https://onedrive.live.com/edit?id=1&file=Notas.txt", name: "Notas.txt", kind: "documento", host: "onedrive.live.com" },
    ],
    // Elsewhere, a PDF or an image opens in the viewer; anything else in the browser.
    [
      "https://velmora.com/docs/Relat%C3%B3rio%20final.PDF",
      { target: "visualizador", url: "https://velmora.com/docs/Relat%C3%B3rio%20final.PDF", name: "Relatório final.PDF", kind: "pdf", host: "velmora.com" },
    ],
    [
      "https://velmora.com/img/planta.webp#topo",
      { target: "visualizador", url: "https://velmora.com/img/planta.webp#topo", name: "planta.webp", kind: "imagem", host: "velmora.com" },
    ],
    ["https://velmora.com/docs/", { target: "navegador", url: "https://velmora.com/docs/" }],
    ["https://velmora.com/docs/pagina", { target: "navegador", url: "https://velmora.com/docs/pagina" }],
    ["https://velmora.com/planilha.xlsx", { target: "navegador", url: "https://velmora.com/planilha.xlsx" }],
    ["https://velmora.com/arquivo.tar.gzip2", { target: "navegador", url: "https://velmora.com/arquivo.tar.gzip2" }],
    ["https://evilsharepoint.com/a.docx", { target: "navegador", url: "https://evilsharepoint.com/a.docx" }],
    // Mail and plain http go to the browser; other schemes and invalid text go nowhere.
    ["mailto:ana@velmora.com", { target: "navegador", url: "mailto:ana@velmora.com" }],
    ["http://velmora.com/a.pdf", { target: "navegador", url: "http://velmora.com/a.pdf" }],
    ["javascript:alert(1)", null],
    // A user name or password before the host: nowhere, wherever it points.
    ["https://ana:senha@velmora.com/a.pdf", null],
    ["https://ana@velmora.sharepoint.com/sites/x/Plano.docx", null],
    ["https://velmora.sharepoint.com@exemplo.org/a.pdf", null],
    ["http://ana:senha@velmora.com/", null],
    ["ftp://velmora.com/a.pdf", null],
    ["zel://app/index.html", null],
    ["velmora.com/a.pdf", null],
    ["", null],
  ])("%s", (address, expected) => {
    expect(routeLink(address)).toEqual(expected);
  });

  it("reads the kind from an extension of 1 to 5 letters or digits", () => {
    expect(fileKind("a.JPEG")).toBe("imagem");
    expect(fileKind("a.md")).toBe("documento");
    expect(fileKind("a.csv")).toBe("planilha");
    expect(fileKind("a.pdf.zip")).toBe("outro");
    expect(fileKind("pdf")).toBe("outro");
    expect(fileKind("a.")).toBe("outro");
    expect(fileKind(null)).toBe("outro");
  });

  it("sends browser links to open_link, viewer links to the modal, and nothing else anywhere", async () => {
    answer("open_link", null);
    followLink("http://velmora.com/");
    followLink("not an address");
    followLink("javascript:alert(1)");
    expect(callsOf("open_link").map((c) => c.args)).toEqual([{ url: "http://velmora.com/" }]);
    expect(currentRequest()).toBeNull();

    followLink("https://velmora.com/a.pdf");
    const first = currentRequest();
    expect(first).toMatchObject({ url: "https://velmora.com/a.pdf", name: "a.pdf", kind: "pdf", host: "velmora.com" });
    // The same link again is a new request.
    followLink("https://velmora.com/a.pdf");
    expect(currentRequest()?.n).toBeGreaterThan(first!.n);
    expect(callsOf("open_link")).toHaveLength(1);

    // A browser that cannot be opened is only a console warning.
    fail("open_link", "interno");
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    followLink("mailto:ana@velmora.com");
    await settled();
    expect(warn).toHaveBeenCalledWith("não deu para abrir o link no navegador", "interno");
    warn.mockRestore();
  });
});

describe("links in the page", () => {
  it("are routed instead of followed; the page's own links are left alone", async () => {
    answer("open_link", null);
    const { routeLinks } = await import("../lib/followLink");
    const stop = routeLinks(document);
    document.body.innerHTML = `
      <a id="fora" href="https://velmora.com/pagina">fora</a>
      <a id="pdf" href="https://velmora.com/a.pdf"><span id="dentro-do-link">pdf</span></a>
      <a id="local" href="#secao">local</a>`;
    const click = (id: string) => {
      const event = new MouseEvent("click", { bubbles: true, cancelable: true, button: 0 });
      document.getElementById(id)!.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(click("fora")).toBe(true);
    expect(callsOf("open_link").map((c) => c.args)).toEqual([{ url: "https://velmora.com/pagina" }]);
    expect(click("dentro-do-link")).toBe(true);
    expect(currentRequest()).toMatchObject({ url: "https://velmora.com/a.pdf", kind: "pdf" });
    expect(click("local")).toBe(false);
    stop();
    expect(click("fora")).toBe(false);
    document.body.innerHTML = "";
  });
});
