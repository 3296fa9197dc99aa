// Every text the AI writes is shown through this component: GitHub-flavoured Markdown in the
// interface's typography, headings one level lower, task boxes as icons, tables that scroll
// sideways, mermaid diagrams, and links opened by the application's link opener (the page never
// navigates). Raw HTML in the text is never rendered. Images stored with notes ("zel-img:") are
// named, never loaded; an image from outside loads only when the user asks for it, since an
// answer can be steered into an address that carries data out.
import DOMPurify from "dompurify";
import { Image as ImageIcon, Square, SquareCheck, TriangleAlert } from "lucide-react";
import { useEffect, useId, useState, type MouseEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import Markdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { followLink } from "../lib/followLink";
import { routeLink } from "../viewer/links";
import { isInlineImage, isNoteImage, isRemote, safeUrl } from "./addresses";
import { diagramId, renderMermaid } from "./mermaid";

interface HastNode {
  type: string;
  tagName?: string;
  value?: string;
  properties?: Record<string, unknown>;
  children?: HastNode[];
}

function textOf(node: HastNode | undefined): string {
  if (!node) return "";
  if (node.type === "text") return node.value ?? "";
  return (node.children ?? []).map(textOf).join("");
}

function languageOf(node: HastNode | undefined): string | null {
  const classes = node?.properties?.className;
  const list = Array.isArray(classes) ? classes : [];
  for (const c of list) if (typeof c === "string" && c.startsWith("language-")) return c.slice("language-".length);
  return null;
}

function ImageLabel({ text }: { text: string }) {
  return (
    <span className="inline-flex items-center gap-1 rounded bg-muted px-1.5 py-0.5 align-middle text-xs text-muted-foreground" data-testid="imagem-rotulo">
      <ImageIcon className="h-3.5 w-3.5 shrink-0" aria-hidden />
      {text}
    </span>
  );
}

/** What an image that cannot be shown is called: its alt text, the document's name, or "image". */
function useImageName(src: string, alt: string | undefined): string {
  const { t } = useTranslation();
  if (alt) return alt;
  const target = routeLink(src);
  if (target?.target === "visualizador" && target.name) return target.name;
  return t("viewer.image");
}

function openOutsideLink(event: MouseEvent<HTMLImageElement>, src: string) {
  if (event.currentTarget.closest("a")) return;
  followLink(src);
}

function ShownImage({ src, alt }: { src: string; alt?: string }) {
  const [failed, setFailed] = useState(false);
  const name = useImageName(src, alt);
  if (failed) return <ImageLabel text={name} />;
  return (
    <img
      src={src}
      alt={alt ?? ""}
      onError={() => setFailed(true)}
      onClick={(e) => openOutsideLink(e, src)}
      className="my-2 inline-block max-w-full cursor-pointer rounded"
    />
  );
}

/** An image from outside: its name and a button that loads this one image. */
function RemoteImage({ src, alt }: { src: string; alt?: string }) {
  const { t } = useTranslation();
  const [asked, setAsked] = useState(false);
  const name = useImageName(src, alt);
  if (asked) return <ShownImage src={src} alt={alt} />;
  let host = "";
  try {
    host = new URL(src, "https://x.invalid").host;
  } catch {
    host = "";
  }
  return (
    <span className="inline-flex items-center gap-1 align-middle">
      <ImageLabel text={name} />
      <button
        type="button"
        className="rounded px-1.5 py-0.5 text-xs text-primary underline-offset-2 hover:underline"
        title={t("meetings.loadImageHint", { host })}
        onClick={(e) => {
          e.preventDefault();
          e.stopPropagation();
          setAsked(true);
        }}
      >
        {t("meetings.loadImage")}
      </button>
    </span>
  );
}

function AiImage({ src, alt }: { src?: string; alt?: string }) {
  const { t } = useTranslation();
  const address = typeof src === "string" ? src : "";
  if (isNoteImage(address)) return <ImageLabel text={alt || t("viewer.image")} />;
  if (address === "") return <ImageLabel text={alt || t("viewer.image")} />;
  if (isInlineImage(address) || !isRemote(address)) return <ShownImage src={address} alt={alt} />;
  return <RemoteImage src={address} alt={alt} />;
}

/** A mermaid diagram: drawn once mermaid has loaded, or its source under a warning. */
function Diagram({ source }: { source: string }) {
  const { t } = useTranslation();
  const id = diagramId(useId());
  const [shown, setShown] = useState<{ svg: string } | { failed: true } | null>(null);
  const code = source.trim();
  useEffect(() => {
    let alive = true;
    setShown(null);
    renderMermaid(id, code).then(
      (svg) => {
        if (!alive) return;
        // Inserted only once sanitised, with DOMPurify's SVG profile.
        const clean = DOMPurify.sanitize(svg, { USE_PROFILES: { svg: true, svgFilters: true } });
        setShown({ svg: clean });
      },
      () => {
        document.getElementById(`d${id}`)?.remove();
        if (alive) setShown({ failed: true });
      },
    );
    return () => {
      alive = false;
    };
  }, [id, code]);
  if (shown === null) {
    return (
      <div className="my-2 rounded-md border border-dashed border-border p-3 text-xs text-muted-foreground" role="status">
        {t("meetings.mermaidRendering")}
      </div>
    );
  }
  if ("failed" in shown) {
    return (
      <div className="my-2" data-testid="mermaid-invalido">
        <p className="flex items-center gap-1 text-xs text-destructive">
          <TriangleAlert className="h-3.5 w-3.5" aria-hidden />
          {t("meetings.mermaidInvalid")}
        </p>
        <pre className="mt-1 overflow-x-auto rounded-md bg-muted p-2 font-mono text-xs">{code}</pre>
      </div>
    );
  }
  return (
    <div
      className="my-2 overflow-x-auto rounded-md border border-border p-2 [&_svg]:mx-auto [&_svg]:h-auto [&_svg]:max-w-full"
      data-testid="mermaid"
      dangerouslySetInnerHTML={{ __html: shown.svg }}
    />
  );
}

function TaskBox({ checked }: { checked: boolean }) {
  return checked ? (
    <SquareCheck role="img" aria-label="feito" className="mt-0.5 h-4 w-4 shrink-0 text-primary" />
  ) : (
    <Square role="img" aria-label="a fazer" className="mt-0.5 h-4 w-4 shrink-0 text-muted-foreground" />
  );
}

const components: Components = {
  h1: ({ children }) => <h2 className="mb-2 mt-4 text-base font-semibold">{children}</h2>,
  h2: ({ children }) => <h3 className="mb-1.5 mt-3 text-sm font-semibold">{children}</h3>,
  h3: ({ children }) => <h4 className="mb-1 mt-3 text-sm font-medium">{children}</h4>,
  h4: ({ children }) => <h5 className="mb-1 mt-2 text-sm font-medium">{children}</h5>,
  h5: ({ children }) => <h6 className="mb-1 mt-2 text-sm font-medium">{children}</h6>,
  h6: ({ children }) => <h6 className="mb-1 mt-2 text-sm font-medium">{children}</h6>,
  p: ({ children }) => <p className="my-2">{children}</p>,
  ul: ({ children, className }) =>
    className?.includes("contains-task-list") ? (
      <ul className="my-2 list-none space-y-1 pl-0">{children}</ul>
    ) : (
      <ul className="my-2 list-disc space-y-1 pl-5">{children}</ul>
    ),
  ol: ({ children }) => <ol className="my-2 list-decimal space-y-1 pl-5">{children}</ol>,
  li: ({ children, className }) =>
    className?.includes("task-list-item") ? <li className="flex items-start gap-2">{children}</li> : <li>{children}</li>,
  input: ({ type, checked }) => (type === "checkbox" ? <TaskBox checked={checked === true} /> : null),
  blockquote: ({ children }) => <blockquote className="my-2 border-l-2 border-border pl-3 text-muted-foreground">{children}</blockquote>,
  hr: () => <hr className="my-3 border-border" />,
  strong: ({ children }) => <strong className="font-semibold">{children}</strong>,
  table: ({ children }) => (
    <div className="my-2 overflow-x-auto" data-testid="tabela-ia">
      <table className="border-collapse text-xs">{children}</table>
    </div>
  ),
  th: ({ children, style }) => (
    <th style={style} className="border border-border px-2 py-1 text-left align-top font-semibold">
      {children}
    </th>
  ),
  td: ({ children, style }) => (
    <td style={style} className="border border-border px-2 py-1 align-top">
      {children}
    </td>
  ),
  a: ({ href, children }) => (
    <a
      href={href || undefined}
      title={href || undefined}
      className="text-primary underline underline-offset-2"
      onClick={(e) => {
        e.preventDefault();
        if (href) followLink(href);
      }}
    >
      {children}
    </a>
  ),
  img: ({ src, alt }) => <AiImage src={typeof src === "string" ? src : undefined} alt={alt} />,
  pre: ({ node, children }) => {
    const code = (node as HastNode | undefined)?.children?.find((c) => c.type === "element" && c.tagName === "code");
    if (languageOf(code) === "mermaid") return <Diagram source={textOf(code)} />;
    return <pre className="my-2 overflow-x-auto rounded-md bg-muted p-2 font-mono text-xs">{children}</pre>;
  },
};

export function AiMarkdown({
  text,
  className,
  streaming = false,
}: {
  text: string;
  className?: string;
  streaming?: boolean;
}): ReactNode {
  return (
    <div
      className={`select-text text-sm leading-relaxed text-notes-foreground [&>*:first-child]:mt-0 [&_:not(pre)>code]:rounded [&_:not(pre)>code]:bg-muted [&_:not(pre)>code]:px-1 [&_:not(pre)>code]:py-0.5 [&_:not(pre)>code]:font-mono [&_:not(pre)>code]:text-xs ${streaming ? "zel-md-stream" : ""} ${className ?? ""}`}
      data-testid="markdown-ia"
    >
      <Markdown remarkPlugins={[remarkGfm]} components={components} urlTransform={(url, key) => safeUrl(url, key === "src")}>
        {text}
      </Markdown>
    </div>
  );
}
