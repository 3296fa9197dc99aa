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
  RotateCw,
  X,
  type LucideIcon,
} from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { viewerClose, viewerMove, viewerOpen, type Area, type ViewerLoadFailed } from "../generated/commands";
import { errorText } from "../i18n/errors";
import { useEvent } from "../lib/useEvent";
import { getTextSize } from "../prefs/textSize";
import { openInBrowser, routeLinks } from "../lib/followLink";
import type { FileKind } from "./links";
import { endRequest, useViewerRequest, type ViewerRequest } from "./viewerRequests";

type LoadFailure = ViewerLoadFailed["reason"];

const ICONS: Record<FileKind, LucideIcon> = {
  pdf: FileText,
  "planilha": FileSpreadsheet,
  "apresentacao": Presentation,
  "documento": FileText,
  "imagem": FileImage,
  "outro": File,
};

/** The body's rectangle in the main window, in CSS pixels times the interface's zoom. */
export function areaOf(el: Element): Area {
  const r = el.getBoundingClientRect();
  const zoom = getTextSize();
  return { x: r.left * zoom, y: r.top * zoom, width: r.width * zoom, height: r.height * zoom };
}

function sameArea(a: Area | null, b: Area): boolean {
  return a !== null && a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;
}

type ViewerState =
  | { phase: "abrindo" }
  | { phase: "aberto" }
  | { phase: "falhou"; message: string }
  // The viewer opened but its document did not load: its window stays hidden over the body.
  | { phase: "naoCarregou"; reason: LoadFailure };

function ViewerWindow({ request, close }: { request: ViewerRequest; close: () => void }) {
  const { t } = useTranslation();
  // The body, once the portal has put it in the page.
  const [el, setEl] = useState<HTMLDivElement | null>(null);
  const viewerId = useRef<number | null>(null);
  const lastArea = useRef<Area | null>(null);
  const [state, setState] = useState<ViewerState>({ phase: "abrindo" });
  // Each "Try again" opens the viewer anew.
  const [attempt, setAttempt] = useState(0);
  // The last failed load heard: it may come before the viewer's number does.
  const lastFailure = useRef<{ id: number; reason: LoadFailure } | null>(null);
  // The keyboard stays in the modal while it tries again, and lands on "Try again" when it fails again.
  const contentRef = useRef<HTMLDivElement>(null);
  const retryRef = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (state.phase === "naoCarregou" && attempt > 0) retryRef.current?.focus();
  }, [state.phase, attempt]);

  // The native viewer, opened over the body; closed with the modal (or at once, when the
  // modal was gone before its number came).
  useEffect(() => {
    if (!el) return;
    let gone = false;
    const area = areaOf(el);
    lastArea.current = area;
    viewerOpen({ url: request.url, area }).then(
      (id) => {
        if (gone) {
          viewerClose({ id }).catch(() => {});
          return;
        }
        viewerId.current = id;
        const failure = lastFailure.current;
        setState(failure?.id === id ? { phase: "naoCarregou", reason: failure.reason } : { phase: "aberto" });
        // The body changed while the viewer was being made: lay it over the body as it is now.
        const now = areaOf(el);
        if (!sameArea(lastArea.current, now)) {
          lastArea.current = now;
          viewerMove({ area: now }).catch(() => {});
        }
      },
      (error: unknown) => {
        if (!gone) setState({ phase: "falhou", message: errorText(t, "viewer", error) });
      },
    );
    return () => {
      gone = true;
      const id = viewerId.current;
      viewerId.current = null;
      if (id !== null) viewerClose({ id }).catch(() => {});
    };
  }, [el, request, t, attempt]);

  // At most one move per animation frame, whatever resized: the body or the window.
  useEffect(() => {
    if (!el) return;
    let frame: number | null = null;
    const schedule = () => {
      if (frame !== null) return;
      frame = requestAnimationFrame(() => {
        frame = null;
        const area = areaOf(el);
        if (sameArea(lastArea.current, area)) return;
        lastArea.current = area;
        viewerMove({ area }).catch(() => {});
      });
    };
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(schedule);
    observer?.observe(el);
    window.addEventListener("resize", schedule);
    return () => {
      observer?.disconnect();
      window.removeEventListener("resize", schedule);
      if (frame !== null) cancelAnimationFrame(frame);
    };
  }, [el]);

  // This viewer's window went away (Escape, a newer viewer, the main window closing).
  useEvent("visualizador:fechou", (id) => {
    if (id !== viewerId.current) return;
    viewerId.current = null;
    close();
  });

  // This viewer's document did not load.
  useEvent("visualizador:falhou", ({ id, reason }) => {
    lastFailure.current = { id, reason };
    if (id === viewerId.current) setState({ phase: "naoCarregou", reason });
  });

  const Icon = ICONS[request.kind];
  const nome = request.name ?? t("viewer.untitled");
  const openOutside = () => {
    openInBrowser(request.url);
    close();
  };
  const tryAgain = () => {
    contentRef.current?.focus();
    setState({ phase: "abrindo" });
    setAttempt((n) => n + 1);
  };
  return (
    <Dialog.Root open onOpenChange={(open) => !open && close()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-black/50" />
        <Dialog.Content
          ref={contentRef}
          data-testid="visualizador"
          className="fixed inset-6 z-50 flex flex-col overflow-hidden rounded-lg border border-border bg-card text-card-foreground shadow-2xl"
          onOpenAutoFocus={(e) => e.preventDefault()}
        >
          <div className="flex items-center gap-3 border-b border-border px-4 py-2">
            <Icon className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden data-kind={request.kind} />
            <div className="min-w-0 flex-1">
              <Dialog.Title className="truncate text-sm font-medium">{nome}</Dialog.Title>
              <Dialog.Description className="truncate text-xs text-muted-foreground">{request.host}</Dialog.Description>
            </div>
            <button type="button" className="btn-ghost px-3 py-1 text-xs" onClick={openOutside}>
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
            {state.phase === "falhou" ? (
              <div className="flex h-full flex-col items-center justify-center gap-3 p-6 text-center" role="alert">
                <p className="text-sm text-muted-foreground">{state.message}</p>
                <button type="button" className="btn-primary" onClick={openOutside}>
                  <ExternalLink className="h-4 w-4" aria-hidden />
                  {t("viewer.openInBrowser")}
                </button>
              </div>
            ) : state.phase === "naoCarregou" ? (
              <div className="flex h-full flex-col items-center justify-center gap-3 p-6 text-center" role="alert">
                <p className="text-base font-medium">{t("viewer.notLoaded")}</p>
                <p className="max-w-md text-sm text-muted-foreground">
                  {t(`viewer.loadFailures.${state.reason}`, { host: request.host })}
                </p>
                <div className="flex flex-wrap justify-center gap-2">
                  <button type="button" ref={retryRef} className="btn-primary" onClick={tryAgain}>
                    <RotateCw className="h-4 w-4" aria-hidden />
                    {t("viewer.tryAgain")}
                  </button>
                  <button type="button" className="btn-ghost" onClick={openOutside}>
                    <ExternalLink className="h-4 w-4" aria-hidden />
                    {t("viewer.openInBrowser")}
                  </button>
                </div>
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
 * also routes every link click of the page through `followLink`.
 */
export function ViewerModal() {
  const request = useViewerRequest();
  useEffect(() => routeLinks(document), []);
  const n = request?.n;
  const close = useCallback(() => {
    if (n !== undefined) endRequest(n);
  }, [n]);
  if (!request) return null;
  return <ViewerWindow key={request.n} request={request} close={close} />;
}
