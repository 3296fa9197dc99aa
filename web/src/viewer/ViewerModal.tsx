// The document viewer's modal: a layer over the whole window (24 px from its edges) whose body
// the native viewer window covers exactly. The modal opens the viewer with the body's
// rectangle, follows its size, and closes with it.
import * as Dialog from "@radix-ui/react-dialog";
import {
  ExternalLink,
  File,
  FileImage,
  FileSpreadsheet,
  FileText,
  Loader2,
  Presentation,
  X,
  type LucideIcon,
} from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { viewerClose, viewerMove, viewerOpen, type Area } from "../generated/commands";
import { errorText } from "../i18n/errors";
import { useEvent } from "../lib/useEvent";
import { getTextSize } from "../prefs/textSize";
import { abrirNoNavegador, rotearLinks } from "../lib/abrirLink";
import type { Tipo } from "./links";
import { encerrarPedido, usePedidoDoVisualizador, type PedidoDoVisualizador } from "./viewerRequests";

const ICONES: Record<Tipo, LucideIcon> = {
  pdf: FileText,
  planilha: FileSpreadsheet,
  apresentacao: Presentation,
  documento: FileText,
  imagem: FileImage,
  outro: File,
};

/** The body's rectangle in the main window, in CSS pixels times the interface's zoom. */
export function areaDe(el: Element): Area {
  const r = el.getBoundingClientRect();
  const zoom = getTextSize();
  return { x: r.left * zoom, y: r.top * zoom, width: r.width * zoom, height: r.height * zoom };
}

function mesmaArea(a: Area | null, b: Area): boolean {
  return a !== null && a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;
}

type Estado = { fase: "abrindo" } | { fase: "aberto" } | { fase: "falhou"; mensagem: string };

function Janela({ pedido, fechar }: { pedido: PedidoDoVisualizador; fechar: () => void }) {
  const { t } = useTranslation();
  // The body, once the portal has put it in the page.
  const [el, setEl] = useState<HTMLDivElement | null>(null);
  const numero = useRef<number | null>(null);
  const ultimaArea = useRef<Area | null>(null);
  const [estado, setEstado] = useState<Estado>({ fase: "abrindo" });

  // The native viewer, opened over the body; closed with the modal (or at once, when the
  // modal was gone before its number came).
  useEffect(() => {
    if (!el) return;
    let fora = false;
    const area = areaDe(el);
    ultimaArea.current = area;
    viewerOpen({ url: pedido.url, area }).then(
      (id) => {
        if (fora) {
          viewerClose({ id }).catch(() => {});
          return;
        }
        numero.current = id;
        setEstado({ fase: "aberto" });
        // The body changed while the viewer was being made: lay it over the body as it is now.
        const agora = areaDe(el);
        if (!mesmaArea(ultimaArea.current, agora)) {
          ultimaArea.current = agora;
          viewerMove({ area: agora }).catch(() => {});
        }
      },
      (error: unknown) => {
        if (!fora) setEstado({ fase: "falhou", mensagem: errorText(t, "viewer", error) });
      },
    );
    return () => {
      fora = true;
      const id = numero.current;
      numero.current = null;
      if (id !== null) viewerClose({ id }).catch(() => {});
    };
  }, [el, pedido, t]);

  // At most one move per animation frame, whatever resized: the body or the window.
  useEffect(() => {
    if (!el) return;
    let quadro: number | null = null;
    const agendar = () => {
      if (quadro !== null) return;
      quadro = requestAnimationFrame(() => {
        quadro = null;
        const area = areaDe(el);
        if (mesmaArea(ultimaArea.current, area)) return;
        ultimaArea.current = area;
        viewerMove({ area }).catch(() => {});
      });
    };
    const observador = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(agendar);
    observador?.observe(el);
    window.addEventListener("resize", agendar);
    return () => {
      observador?.disconnect();
      window.removeEventListener("resize", agendar);
      if (quadro !== null) cancelAnimationFrame(quadro);
    };
  }, [el]);

  // This viewer's window went away (Escape, a newer viewer, the main window closing).
  useEvent("visualizador:fechou", (id) => {
    if (id !== numero.current) return;
    numero.current = null;
    fechar();
  });

  const Icone = ICONES[pedido.tipo];
  const nome = pedido.nome ?? t("viewer.untitled");
  const noNavegador = () => {
    abrirNoNavegador(pedido.url);
    fechar();
  };
  return (
    <Dialog.Root open onOpenChange={(aberto) => !aberto && fechar()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-black/50" />
        <Dialog.Content
          data-testid="visualizador"
          className="fixed inset-6 z-50 flex flex-col overflow-hidden rounded-lg border border-border bg-card text-card-foreground shadow-2xl"
          onOpenAutoFocus={(e) => e.preventDefault()}
        >
          <div className="flex items-center gap-3 border-b border-border px-4 py-2">
            <Icone className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden data-tipo={pedido.tipo} />
            <div className="min-w-0 flex-1">
              <Dialog.Title className="truncate text-sm font-medium">{nome}</Dialog.Title>
              <Dialog.Description className="truncate text-xs text-muted-foreground">{pedido.host}</Dialog.Description>
            </div>
            <button type="button" className="btn-ghost px-3 py-1 text-xs" onClick={noNavegador}>
              <ExternalLink className="h-3.5 w-3.5" aria-hidden />
              {t("viewer.openInBrowser")}
            </button>
            <Dialog.Close asChild>
              <button type="button" className="header-button" aria-label={t("viewer.close")} title={t("viewer.close")}>
                <X className="h-4 w-4" aria-hidden />
              </button>
            </Dialog.Close>
          </div>
          <div ref={setEl} className="relative flex-1" data-testid="visualizador-corpo">
            {estado.fase === "falhou" ? (
              <div className="flex h-full flex-col items-center justify-center gap-3 p-6 text-center" role="alert">
                <p className="text-sm text-muted-foreground">{estado.mensagem}</p>
                <button type="button" className="btn-primary" onClick={noNavegador}>
                  <ExternalLink className="h-4 w-4" aria-hidden />
                  {t("viewer.openInBrowser")}
                </button>
              </div>
            ) : (
              <div className="flex h-full flex-col items-center justify-center gap-2 text-sm text-muted-foreground">
                <Loader2 className="h-5 w-5 animate-spin motion-reduce:animate-none" aria-hidden />
                {t("viewer.loading")}
              </div>
            )}
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

/**
 * The modal of the current viewer request, if any; mounted once in the main window, where it
 * also routes every link click of the page through `abrirLink`.
 */
export function ViewerModal() {
  const pedido = usePedidoDoVisualizador();
  useEffect(() => rotearLinks(document), []);
  const n = pedido?.n;
  const fechar = useCallback(() => {
    if (n !== undefined) encerrarPedido(n);
  }, [n]);
  if (!pedido) return null;
  return <Janela key={pedido.n} pedido={pedido} fechar={fechar} />;
}
