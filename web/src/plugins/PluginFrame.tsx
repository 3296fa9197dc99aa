// One plug-in's frame: its manifest first, then its page in a sandboxed frame that talks to the
// application only through the bridge, with a spinner until the page says it is ready and an
// error screen (with a retry) when it cannot open.
import { Loader2 } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useAuth } from "../auth/AuthProvider";
import { fetchFeatures, fetchPhoto } from "../features/useFeatures";
import {
  appVersion,
  pluginIaPararTodas,
  pluginMotorFecharTodos,
  services,
  type Plugin,
  type PluginManifest,
} from "../generated/commands";
import { errorCode } from "../i18n/errors";
import { nativeNotifications, showNotification, webNotification } from "../lib/notifications";
import { onEvent } from "../lib/useEvent";
import { useTheme } from "../prefs/theme";
import { useRouter } from "../shell/router";
import type { Route } from "../shell/routes";
import { FailedSection } from "../ui/FailedSection";
import { MaskIcon } from "../ui/MaskIcon";
import { buildContext } from "./context";
import { readManifest } from "./manifests";
import { frameMethods, type FrameEvent, type OwnModule } from "./methods";
import { pluginOrigin, BRIDGE_VERSION, PluginBridge, OwnerTracker } from "./pluginBridge";
import { NotePicker } from "./NotePicker";
import { pluginName } from "./usePluginList";

/** How long a page has to say "pronto". */
export const READY_MS = 20_000;
export const SANDBOX = "allow-scripts allow-same-origin allow-forms allow-downloads";

type FramePhase = { kind: "manifesto" } | { kind: "erro"; code: string } | { kind: "quadro"; manifest: PluginManifest };

let appVersionRequest: Promise<string> | null = null;
function appVersionText(): Promise<string> {
  appVersionRequest ??= appVersion().then(
    (v) => (typeof v === "string" ? v : ""),
    () => "",
  );
  return appVersionRequest;
}

function routeOf(moduleId: OwnModule, id: string): Route {
  switch (moduleId) {
    case "meetings":
      return { kind: "meeting", meetingId: id };
    case "notes":
      return { kind: "note", noteId: id };
    case "chat":
      return { kind: "chat", chatId: id };
    case "boards":
      return { kind: "board", boardId: id };
  }
}

interface NotePickRequest {
  checked: string[];
  max: number;
  done: (ids: string[] | null) => void;
}

export function PluginFrame({ plugin, active, plugins }: { plugin: Plugin; active: boolean; plugins: Plugin[] }) {
  const { t, i18n } = useTranslation();
  const language: "pt" | "en" = i18n.resolvedLanguage === "en" ? "en" : "pt";
  const name = pluginName(plugin, language);
  const { resolved: theme } = useTheme();
  const { session } = useAuth();
  const { go, switchModule } = useRouter();

  const [phase, setPhase] = useState<FramePhase>({ kind: "manifesto" });
  const [attempt, setAttempt] = useState(0);
  const [ready, setReady] = useState(false);
  const [notePick, setNotePick] = useState<NotePickRequest | null>(null);
  const frame = useRef<HTMLIFrameElement>(null);
  const bridge = useRef<PluginBridge | null>(null);

  // What the bridge reads when it answers: always the latest.
  const latest = useRef({ active, name, theme, language, session, plugins, maximized: false, version: "", photo: null as string | null, features: undefined as string[] | null | undefined });
  Object.assign(latest.current, { active, name, theme, language, session, plugins });

  useEffect(() => {
    let alive = true;
    void Promise.all([appVersionText(), fetchPhoto(), fetchFeatures(), services.window.isMaximized().catch(() => false)]).then(
      ([v, photo, features, maximized]) => {
        if (alive) Object.assign(latest.current, { version: v, photo, features, maximized: maximized === true });
      },
    );
    return () => {
      alive = false;
    };
  }, []);

  // 1. The manifest (asked again, past the shared request, on a retry).
  const origin = pluginOrigin(plugin.url, window.location.origin);
  useEffect(() => {
    let alive = true;
    setReady(false);
    if (!origin) {
      setPhase({ kind: "erro", code: "plugin_url_invalida" });
      return;
    }
    setPhase({ kind: "manifesto" });
    readManifest(plugin.id, plugin.url, attempt > 0).then(
      (manifest) => {
        if (!alive) return;
        setPhase(manifest.ponte > BRIDGE_VERSION ? { kind: "erro", code: "ponte_incompativel" } : { kind: "quadro", manifest });
      },
      (e: unknown) => {
        if (alive) setPhase({ kind: "erro", code: errorCode(e) ?? "interno" });
      },
    );
    return () => {
      alive = false;
    };
  }, [plugin.id, plugin.url, origin, attempt]);

  const manifest = phase.kind === "quadro" ? phase.manifest : null;
  const icon = plugin.icon || manifest?.icone || null;

  // 2. The bridge, its owners and their events, for as long as the frame stands.
  useEffect(() => {
    if (!manifest || !origin) return;
    const deliver = (event: string, data: unknown) => bridge.current?.sendEvent(event, data);
    let engine: OwnerTracker | null = new OwnerTracker({
      deliver,
      closeAll: (dono) => pluginMotorFecharTodos({ dono }),
    });
    let ai: OwnerTracker | null = new OwnerTracker({
      deliver,
      closeAll: (dono) => pluginIaPararTodas({ dono }),
    });
    const methods = frameMethods({
      plugin: { id: plugin.id, url: plugin.url },
      name: () => latest.current.name,
      visible: () => latest.current.active,
      plugins: () => latest.current.plugins.map((p) => p.id),
      engine: () => engine,
      ai: () => ai,
      navigate: (moduleId, id) => {
        if (typeof moduleId === "object") switchModule(`plugin:${moduleId.plugin}`);
        else if (id === null) switchModule(moduleId);
        else go(routeOf(moduleId, id));
      },
      notify: async (title, body) => {
        if (await nativeNotifications()) {
          await showNotification({ id: `plugin:${plugin.id}:${crypto.randomUUID()}`, titulo: title, corpo: body });
        } else {
          await webNotification(title, body ?? undefined);
        }
      },
      pickNotes: (checked, max) =>
        new Promise((done) => {
          setNotePick((previous) => {
            previous?.done(null);
            return { checked, max, done };
          });
        }),
    });
    const p = new PluginBridge({
      origin,
      frameWindow: () => frame.current?.contentWindow ?? null,
      context: () => {
        const a = latest.current;
        return buildContext({
          version: a.version,
          plugin,
          icon: plugin.icon || manifest.icone || null,
          session: a.session,
          photo: a.photo,
          theme: a.theme,
          language: a.language,
          features: a.features,
          maximized: a.maximized,
        });
      },
      methods,
      onReady: () => setReady(true),
      onReload: () => {
        setReady(false);
        engine?.renew();
        ai?.renew();
      },
    });
    bridge.current = p;
    window.addEventListener("message", p.receiveFromWindow);
    const unlisteners = [
      onEvent("plugin-motor", (a) => engine?.receive(a)),
      onEvent("plugin-ia", (a) => ai?.receive(a)),
    ];
    return () => {
      window.removeEventListener("message", p.receiveFromWindow);
      for (const unlisten of unlisteners) void unlisten.then((stop) => stop());
      p.close();
      if (bridge.current === p) bridge.current = null;
      engine?.renew();
      ai?.renew();
      engine = null;
      ai = null;
      setNotePick((open) => {
        open?.done(null);
        return null;
      });
    };
  }, [manifest, origin, plugin, go, switchModule]);

  // 3. A page that never says "pronto".
  useEffect(() => {
    if (!manifest || ready) return;
    const timer = window.setTimeout(() => setPhase({ kind: "erro", code: "sem_resposta" }), READY_MS);
    return () => window.clearTimeout(timer);
  }, [manifest, ready]);

  // Events the page follows: the theme, the language and the window's maximised state (a page
  // that is not connected yet reads them from its context).
  const sendEvent = useCallback((event: FrameEvent, data: unknown) => bridge.current?.sendEvent(event, data), []);
  useEffect(() => sendEvent("tema", theme), [sendEvent, theme]);
  useEffect(() => sendEvent("idioma", language), [sendEvent, language]);
  useEffect(() => {
    const checkMaximized = () => {
      services.window.isMaximized().then(
        (now) => {
          const maximized = now === true;
          if (maximized === latest.current.maximized) return;
          latest.current.maximized = maximized;
          sendEvent("janela", { "maximizada": maximized });
        },
        () => undefined,
      );
    };
    window.addEventListener("resize", checkMaximized);
    return () => window.removeEventListener("resize", checkMaximized);
  }, [sendEvent]);

  const retry = useCallback(() => setAttempt((g) => g + 1), []);

  return (
    <div
      className={`absolute inset-0 flex flex-col bg-background ${active ? "" : "hidden"}`}
      data-plugin={plugin.id}
      aria-hidden={!active}
    >
      {phase.kind === "erro" ? (
        <FailedSection
          testId="erro-do-plugin"
          code={phase.code}
          picture={icon && <MaskIcon url={icon} className="h-10 w-10 text-muted-foreground" />}
          message={t(`plugins.errors.${phase.code}`, { "nome": name, defaultValue: t("plugins.errors.other", { "nome": name }) })}
          retryLabel={t("plugins.retry")}
          onRetry={phase.code !== "ponte_incompativel" ? retry : undefined}
        />
      ) : (
        <div className="relative min-h-0 flex-1">
          {manifest && (
            <iframe
              key={attempt}
              ref={frame}
              src={plugin.url}
              title={name}
              sandbox={SANDBOX}
              allow="clipboard-write"
              referrerPolicy="strict-origin"
              className="h-full w-full border-0"
            />
          )}
          {!ready && (
            <div className="absolute inset-0 flex flex-col items-center justify-center gap-3 bg-background" role="status">
              {icon && <MaskIcon url={icon} className="h-10 w-10 text-muted-foreground" />}
              <span className="inline-flex items-center gap-2 text-sm text-muted-foreground">
                <Loader2 className="h-4 w-4 animate-spin motion-reduce:animate-none" aria-hidden />
                {t("plugins.opening", { "nome": name })}
              </span>
            </div>
          )}
        </div>
      )}
      {notePick && (
        <NotePicker
          plugin={name}
          checked={notePick.checked}
          max={notePick.max}
          onDone={(ids) => {
            notePick.done(ids);
            setNotePick(null);
          }}
        />
      )}
    </div>
  );
}
