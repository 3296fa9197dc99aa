import { fireEvent, render, screen } from "@testing-library/react";
import { followLink } from "../lib/followLink";
import { AiMarkdown } from "./AiMarkdown";
import { renderMermaid } from "./mermaid";

vi.mock("../lib/followLink", () => ({ followLink: vi.fn() }));
vi.mock("./mermaid", async (original) => ({ ...(await original<typeof import("./mermaid")>()), renderMermaid: vi.fn() }));

const opened = vi.mocked(followLink);
const mermaid = vi.mocked(renderMermaid);

afterEach(() => {
  opened.mockReset();
  mermaid.mockReset();
});

function show(text: string, streaming = false) {
  return render(<AiMarkdown text={text} streaming={streaming} />).container;
}

describe("AiMarkdown", () => {
  it("draws headings one level lower and task boxes as labelled icons", () => {
    const page = show("# Título\n\n## Seção\n\n### Item\n\n- [x] feito\n- [ ] pendente\n\n**forte** e `código`");
    expect(page.querySelector("h1")).toBeNull();
    expect(screen.getByRole("heading", { level: 2 })).toHaveTextContent("Título");
    expect(screen.getByRole("heading", { level: 3 })).toHaveTextContent("Seção");
    expect(screen.getByRole("heading", { level: 4 })).toHaveTextContent("Item");
    expect(screen.getByRole("img", { name: "feito" })).toBeInTheDocument();
    expect(screen.getByRole("img", { name: "a fazer" })).toBeInTheDocument();
    expect(page.querySelector("input")).toBeNull();
    expect(page.querySelector("code")).toHaveTextContent("código");
  });

  it("puts tables in a box that scrolls sideways", () => {
    show("| a | b |\n|---|---|\n| 1 | 2 |");
    expect(screen.getByTestId("tabela-ia")).toHaveClass("overflow-x-auto");
    expect(screen.getAllByRole("cell")).toHaveLength(2);
  });

  it("opens links through the link opener and keeps only safe addresses", () => {
    show("[site](https://velmora.com/x) [mal](javascript:alert(1)) [mail](MAILTO:ana@velmora.com) https://auto.link/y");
    const site = screen.getByRole("link", { name: "site" });
    expect(site).toHaveAttribute("title", "https://velmora.com/x");
    expect(fireEvent.click(site)).toBe(false); // the page does not navigate
    expect(opened).toHaveBeenCalledWith("https://velmora.com/x");
    const bad = screen.getByText("mal");
    expect(bad).not.toHaveAttribute("href");
    fireEvent.click(bad);
    expect(opened).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByText("mail"));
    expect(opened).toHaveBeenLastCalledWith("MAILTO:ana@velmora.com");
    fireEvent.click(screen.getByRole("link", { name: "https://auto.link/y" }));
    expect(opened).toHaveBeenLastCalledWith("https://auto.link/y");
  });

  it("names note images and loads an outside image only when asked", () => {
    const page = show("![plano](zel-img:abc) ![](zel-img:def) ![rastreio](https://host.example/p.png?leak=segredo) ![dentro](data:image/png;base64,iVBORw0KGgo=)");
    const labels = screen.getAllByTestId("imagem-rotulo").map((l) => l.textContent);
    expect(labels).toEqual(["plano", "image", "rastreio"]);
    // Nothing points outside until the user asks for that one image.
    expect([...page.querySelectorAll("img")].map((i) => i.getAttribute("src"))).toEqual(["data:image/png;base64,iVBORw0KGgo="]);
    fireEvent.click(screen.getByRole("button", { name: "Load image" }));
    const remote = page.querySelector('img[src^="https://host.example"]');
    expect(remote).not.toBeNull();
    fireEvent.click(remote!);
    expect(opened).toHaveBeenCalledWith("https://host.example/p.png?leak=segredo");
    // A broken image becomes its label again.
    fireEvent.error(remote!);
    expect(page.querySelector('img[src^="https://host.example"]')).toBeNull();
    expect(screen.getAllByTestId("imagem-rotulo").map((l) => l.textContent)).toContain("rastreio");
  });

  it("never renders raw HTML", () => {
    const page = show('antes <img src="x" onerror="alert(1)"> <script>alert(2)</script> <b>negrito</b> depois');
    expect(page.querySelector("img, script, b")).toBeNull();
    expect(page.textContent).toContain("antes");
  });

  it("shows an invalid diagram's source under a warning, and a valid one as sanitised SVG", async () => {
    mermaid.mockRejectedValueOnce(new Error("Parse error"));
    show("```mermaid\n  graph TD; A-->\n```");
    expect(screen.getByRole("status")).toHaveTextContent("Drawing the diagram…");
    expect(await screen.findByText("This diagram couldn't be drawn. Here is its source:")).toBeInTheDocument();
    expect(screen.getByTestId("mermaid-invalido")).toHaveTextContent("graph TD; A-->");
    expect(mermaid.mock.calls[0][1]).toBe("graph TD; A-->");
    expect(mermaid.mock.calls[0][0]).toMatch(/^mmd-[A-Za-z0-9_-]+$/);

    mermaid.mockResolvedValueOnce('<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script><g onclick="x()"><text>A</text></g></svg>');
    show("```mermaid\ngraph TD; A-->B\n```");
    const drawn = await screen.findByTestId("mermaid");
    expect(drawn.querySelector("svg text")).toHaveTextContent("A");
    expect(drawn.querySelector("script")).toBeNull();
    expect(drawn.querySelector("[onclick]")).toBeNull();
  });

  it("fades in the blocks of a streamed answer", () => {
    show("um\n\ndois", true);
    expect(screen.getByTestId("markdown-ia")).toHaveClass("zel-md-stream");
  });
});
