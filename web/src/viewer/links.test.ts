// @vitest-environment jsdom
// The link rules are plain logic, but the last tests route real clicks in a page.
import { callsOf, fail, answer } from "../test/fakeBridge";
import { abrirLink } from "../lib/abrirLink";
import { decidirLink, tipoDoArquivo } from "./links";
import { encerrarPedido, pedidoAtual } from "./viewerRequests";

afterEach(() => {
  const p = pedidoAtual();
  if (p) encerrarPedido(p.n);
});

describe("link routing", () => {
  it.each([
    // Office documents on the document hosts open in the viewer, in the services' web view.
    [
      "https://velmora.sharepoint.com/sites/x/Shared%20Documents/Plano%20anual.docx",
      { para: "visualizador", url: "https://velmora.sharepoint.com/sites/x/Shared%20Documents/Plano%20anual.docx?web=1", nome: "Plano anual.docx", tipo: "documento", host: "velmora.sharepoint.com" },
    ],
    [
      "https://velmora.sharepoint.com/sites/x/Planilha.xlsx?d=w123",
      { para: "visualizador", url: "https://velmora.sharepoint.com/sites/x/Planilha.xlsx?d=w123&web=1", nome: "Planilha.xlsx", tipo: "planilha", host: "velmora.sharepoint.com" },
    ],
    // Already a web view, a layouts page, or a name from "file": left as they are.
    [
      "https://velmora.sharepoint.com/a/Deck.pptx?web=0",
      { para: "visualizador", url: "https://velmora.sharepoint.com/a/Deck.pptx?web=0", nome: "Deck.pptx", tipo: "apresentacao", host: "velmora.sharepoint.com" },
    ],
    [
      "https://velmora.sharepoint.com/_layouts/15/Doc.aspx?sourcedoc=%7B1%7D&file=Ata.docx&action=default",
      { para: "visualizador", url: "https://velmora.sharepoint.com/_layouts/15/Doc.aspx?sourcedoc=%7B1%7D&file=Ata.docx&action=default", nome: "Ata.docx", tipo: "documento", host: "velmora.sharepoint.com" },
    ],
    [
      "https://velmora.sharepoint.com/sites/x/_layouts/Relatorio.docx",
      { para: "visualizador", url: "https://velmora.sharepoint.com/sites/x/_layouts/Relatorio.docx", nome: "Relatorio.docx", tipo: "documento", host: "velmora.sharepoint.com" },
    ],
    // A site page (.aspx) and a short link have no file name, and still open in the viewer.
    [
      "https://velmora.sharepoint.com/sites/x/SitePages/Home.aspx",
      { para: "visualizador", url: "https://velmora.sharepoint.com/sites/x/SitePages/Home.aspx", nome: null, tipo: "outro", host: "velmora.sharepoint.com" },
    ],
    [
      "https://1drv.ms/w/s!AbC",
      { para: "visualizador", url: "https://1drv.ms/w/s!AbC", nome: null, tipo: "outro", host: "1drv.ms" },
    ],
    [
      "https://ONEDRIVE.live.com/edit?id=1&file=Notas.txt",
      { para: "visualizador", url: "https://onedrive.live.com/edit?id=1&file=Notas.txt", nome: "Notas.txt", tipo: "documento", host: "onedrive.live.com" },
    ],
    // Elsewhere, a PDF or an image opens in the viewer; anything else in the browser.
    [
      "https://velmora.com/docs/Relat%C3%B3rio%20final.PDF",
      { para: "visualizador", url: "https://velmora.com/docs/Relat%C3%B3rio%20final.PDF", nome: "Relatório final.PDF", tipo: "pdf", host: "velmora.com" },
    ],
    [
      "https://velmora.com/img/planta.webp#topo",
      { para: "visualizador", url: "https://velmora.com/img/planta.webp#topo", nome: "planta.webp", tipo: "imagem", host: "velmora.com" },
    ],
    ["https://velmora.com/docs/", { para: "navegador", url: "https://velmora.com/docs/" }],
    ["https://velmora.com/docs/pagina", { para: "navegador", url: "https://velmora.com/docs/pagina" }],
    ["https://velmora.com/planilha.xlsx", { para: "navegador", url: "https://velmora.com/planilha.xlsx" }],
    ["https://velmora.com/arquivo.tar.gzip2", { para: "navegador", url: "https://velmora.com/arquivo.tar.gzip2" }],
    ["https://evilsharepoint.com/a.docx", { para: "navegador", url: "https://evilsharepoint.com/a.docx" }],
    // Mail and plain http go to the browser; other schemes and invalid text go nowhere.
    ["mailto:ana@velmora.com", { para: "navegador", url: "mailto:ana@velmora.com" }],
    ["http://velmora.com/a.pdf", { para: "navegador", url: "http://velmora.com/a.pdf" }],
    ["javascript:alert(1)", null],
    ["ftp://velmora.com/a.pdf", null],
    ["zel://app/index.html", null],
    ["velmora.com/a.pdf", null],
    ["", null],
  ])("%s", (endereco, esperado) => {
    expect(decidirLink(endereco)).toEqual(esperado);
  });

  it("reads the kind from an extension of 1 to 5 letters or digits", () => {
    expect(tipoDoArquivo("a.JPEG")).toBe("imagem");
    expect(tipoDoArquivo("a.md")).toBe("documento");
    expect(tipoDoArquivo("a.csv")).toBe("planilha");
    expect(tipoDoArquivo("a.pdf.zip")).toBe("outro");
    expect(tipoDoArquivo("pdf")).toBe("outro");
    expect(tipoDoArquivo("a.")).toBe("outro");
    expect(tipoDoArquivo(null)).toBe("outro");
  });

  it("sends browser links to open_link, viewer links to the modal, and nothing else anywhere", async () => {
    answer("open_link", null);
    abrirLink("http://velmora.com/");
    abrirLink("not an address");
    abrirLink("javascript:alert(1)");
    expect(callsOf("open_link").map((c) => c.args)).toEqual([{ url: "http://velmora.com/" }]);
    expect(pedidoAtual()).toBeNull();

    abrirLink("https://velmora.com/a.pdf");
    const primeiro = pedidoAtual();
    expect(primeiro).toMatchObject({ url: "https://velmora.com/a.pdf", nome: "a.pdf", tipo: "pdf", host: "velmora.com" });
    // The same link again is a new request.
    abrirLink("https://velmora.com/a.pdf");
    expect(pedidoAtual()?.n).toBeGreaterThan(primeiro!.n);
    expect(callsOf("open_link")).toHaveLength(1);

    // A browser that cannot be opened is only a console warning.
    fail("open_link", "interno");
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    abrirLink("mailto:ana@velmora.com");
    await new Promise((r) => setTimeout(r, 0));
    expect(warn).toHaveBeenCalledWith("não deu para abrir o link no navegador", "interno");
    warn.mockRestore();
  });
});

describe("links in the page", () => {
  it("are routed instead of followed; the page's own links are left alone", async () => {
    answer("open_link", null);
    const { rotearLinks } = await import("../lib/abrirLink");
    const stop = rotearLinks(document);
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
    expect(pedidoAtual()).toMatchObject({ url: "https://velmora.com/a.pdf", tipo: "pdf" });
    expect(click("local")).toBe(false);
    stop();
    expect(click("fora")).toBe(false);
    document.body.innerHTML = "";
  });
});
