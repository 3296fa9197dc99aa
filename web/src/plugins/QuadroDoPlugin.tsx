// One plug-in's frame: its manifest first, then its page in a sandboxed frame that talks to the
// application only through the bridge, with a spinner until the page says it is ready and an
// error screen (with a retry) when it cannot open.
import { Loader2, RotateCw } from "lucide-react";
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
import { MaskIcon } from "../ui/MaskIcon";
import { montarContexto } from "./contexto";
import { lerManifesto } from "./manifestos";
import { metodosDoQuadro, type ModuloProprio } from "./metodos";
import { origemDoPlugin, PONTE, Ponte, RastreadorDeDono } from "./ponte";
import { SeletorDeNotas } from "./SeletorDeNotas";
import { pluginName } from "./usePluginList";

/** How long a page has to say "pronto". */
export const PRONTO_MS = 20_000;
export const SANDBOX = "allow-scripts allow-same-origin allow-forms allow-downloads";

type Fase = { tipo: "manifesto" } | { tipo: "erro"; codigo: string } | { tipo: "quadro"; manifesto: PluginManifest };

let versao: Promise<string> | null = null;
function versaoDoApp(): Promise<string> {
  versao ??= appVersion().then(
    (v) => (typeof v === "string" ? v : ""),
    () => "",
  );
  return versao;
}

function rotaDe(modulo: ModuloProprio, id: string): Route {
  switch (modulo) {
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

interface Escolha {
  marcadas: string[];
  teto: number;
  fim: (ids: string[] | null) => void;
}

export function QuadroDoPlugin({ plugin, ativo, plugins }: { plugin: Plugin; ativo: boolean; plugins: Plugin[] }) {
  const { t, i18n } = useTranslation();
  const idioma: "pt" | "en" = i18n.resolvedLanguage === "en" ? "en" : "pt";
  const nome = pluginName(plugin, idioma);
  const { resolved: tema } = useTheme();
  const { session } = useAuth();
  const { go, trocarModulo } = useRouter();

  const [fase, setFase] = useState<Fase>({ tipo: "manifesto" });
  const [geracao, setGeracao] = useState(0);
  const [pronto, setPronto] = useState(false);
  const [escolha, setEscolha] = useState<Escolha | null>(null);
  const quadro = useRef<HTMLIFrameElement>(null);
  const ponte = useRef<Ponte | null>(null);

  // What the bridge reads when it answers: always the latest.
  const atual = useRef({ ativo, nome, tema, idioma, session, plugins, maximizada: false, versao: "", foto: null as string | null, features: undefined as string[] | null | undefined });
  Object.assign(atual.current, { ativo, nome, tema, idioma, session, plugins });

  useEffect(() => {
    let vivo = true;
    void Promise.all([versaoDoApp(), fetchPhoto(), fetchFeatures(), services.window.isMaximized().catch(() => false)]).then(
      ([v, foto, features, maximizada]) => {
        if (vivo) Object.assign(atual.current, { versao: v, foto, features, maximizada: maximizada === true });
      },
    );
    return () => {
      vivo = false;
    };
  }, []);

  // 1. The manifest (asked again, past the shared request, on a retry).
  const origem = origemDoPlugin(plugin.url, window.location.origin);
  useEffect(() => {
    let vivo = true;
    setPronto(false);
    if (!origem) {
      setFase({ tipo: "erro", codigo: "plugin_url_invalida" });
      return;
    }
    setFase({ tipo: "manifesto" });
    lerManifesto(plugin.id, plugin.url, geracao > 0).then(
      (manifesto) => {
        if (!vivo) return;
        setFase(manifesto.ponte > PONTE ? { tipo: "erro", codigo: "ponte_incompativel" } : { tipo: "quadro", manifesto });
      },
      (e: unknown) => {
        if (vivo) setFase({ tipo: "erro", codigo: errorCode(e) ?? "interno" });
      },
    );
    return () => {
      vivo = false;
    };
  }, [plugin.id, plugin.url, origem, geracao]);

  const manifesto = fase.tipo === "quadro" ? fase.manifesto : null;
  const icone = plugin.icon || manifesto?.icone || null;

  // 2. The bridge, its owners and their events, for as long as the frame stands.
  useEffect(() => {
    if (!manifesto || !origem) return;
    const aviso = (evento: string, dados: unknown) => ponte.current?.evento(evento, dados);
    let motor: RastreadorDeDono | null = new RastreadorDeDono({
      entregar: aviso,
      fecharTudo: (dono) => pluginMotorFecharTodos({ dono }),
    });
    let ia: RastreadorDeDono | null = new RastreadorDeDono({
      entregar: aviso,
      fecharTudo: (dono) => pluginIaPararTodas({ dono }),
    });
    const metodos = metodosDoQuadro({
      plugin: { id: plugin.id, url: plugin.url },
      nome: () => atual.current.nome,
      visivel: () => atual.current.ativo,
      plugins: () => atual.current.plugins.map((p) => p.id),
      motor: () => motor,
      ia: () => ia,
      navegar: (modulo, id) => {
        if (typeof modulo === "object") trocarModulo(`plugin:${modulo.plugin}`);
        else if (id === null) trocarModulo(modulo);
        else go(rotaDe(modulo, id));
      },
      notificar: async (titulo, corpo) => {
        if (await nativeNotifications()) {
          await showNotification({ id: `plugin:${plugin.id}:${crypto.randomUUID()}`, titulo, corpo });
        } else {
          await webNotification(titulo, corpo ?? undefined);
        }
      },
      escolherNotas: (marcadas, teto) =>
        new Promise((fim) => {
          setEscolha((anterior) => {
            anterior?.fim(null);
            return { marcadas, teto, fim };
          });
        }),
    });
    const p = new Ponte({
      origem,
      janela: () => quadro.current?.contentWindow ?? null,
      contexto: () => {
        const a = atual.current;
        return montarContexto({
          versao: a.versao,
          plugin,
          icone: plugin.icon || manifesto.icone || null,
          sessao: a.session,
          foto: a.foto,
          tema: a.tema,
          idioma: a.idioma,
          features: a.features,
          maximizada: a.maximizada,
        });
      },
      metodos,
      pronto: () => setPronto(true),
      recarregou: () => {
        setPronto(false);
        motor?.trocar();
        ia?.trocar();
      },
    });
    ponte.current = p;
    window.addEventListener("message", p.receberDaJanela);
    const paradas = [
      onEvent("plugin-motor", (a) => motor?.receber(a)),
      onEvent("plugin-ia", (a) => ia?.receber(a)),
    ];
    return () => {
      window.removeEventListener("message", p.receberDaJanela);
      for (const parada of paradas) void parada.then((parar) => parar());
      p.fechar();
      if (ponte.current === p) ponte.current = null;
      motor?.trocar();
      ia?.trocar();
      motor = null;
      ia = null;
      setEscolha((aberta) => {
        aberta?.fim(null);
        return null;
      });
    };
  }, [manifesto, origem, plugin, go, trocarModulo]);

  // 3. A page that never says "pronto".
  useEffect(() => {
    if (!manifesto || pronto) return;
    const timer = window.setTimeout(() => setFase({ tipo: "erro", codigo: "sem_resposta" }), PRONTO_MS);
    return () => window.clearTimeout(timer);
  }, [manifesto, pronto]);

  // Events the page follows: the theme, the language and the window's maximised state (a page
  // that is not connected yet reads them from its context).
  useEffect(() => ponte.current?.evento("tema", tema), [tema]);
  useEffect(() => ponte.current?.evento("idioma", idioma), [idioma]);
  useEffect(() => {
    const perguntar = () => {
      services.window.isMaximized().then(
        (agora) => {
          const maximizada = agora === true;
          if (maximizada === atual.current.maximizada) return;
          atual.current.maximizada = maximizada;
          ponte.current?.evento("janela", { maximizada });
        },
        () => undefined,
      );
    };
    window.addEventListener("resize", perguntar);
    return () => window.removeEventListener("resize", perguntar);
  }, []);

  const tentarDeNovo = useCallback(() => setGeracao((g) => g + 1), []);

  return (
    <div
      className={`absolute inset-0 flex flex-col bg-background ${ativo ? "" : "hidden"}`}
      data-plugin={plugin.id}
      aria-hidden={!ativo}
    >
      {fase.tipo === "erro" ? (
        <div className="flex flex-1 flex-col items-center justify-center gap-4 p-8 text-center" role="alert">
          {icone && <MaskIcon url={icone} className="h-10 w-10 text-muted-foreground" />}
          <p className="max-w-md text-sm" data-testid="erro-do-plugin" data-codigo={fase.codigo}>
            {t(`plugins.erros.${fase.codigo}`, { nome, defaultValue: t("plugins.erros.outro", { nome }) })}
          </p>
          {fase.codigo !== "ponte_incompativel" && (
            <button
              type="button"
              className="inline-flex items-center gap-2 rounded-md border border-border px-3 py-2 text-sm hover:bg-muted"
              onClick={tentarDeNovo}
            >
              <RotateCw className="h-4 w-4" aria-hidden />
              {t("plugins.tentarDeNovo")}
            </button>
          )}
        </div>
      ) : (
        <div className="relative min-h-0 flex-1">
          {manifesto && (
            <iframe
              key={geracao}
              ref={quadro}
              src={plugin.url}
              title={nome}
              sandbox={SANDBOX}
              allow="clipboard-write"
              referrerPolicy="strict-origin"
              className="h-full w-full border-0"
            />
          )}
          {!pronto && (
            <div className="absolute inset-0 flex flex-col items-center justify-center gap-3 bg-background" role="status">
              {icone && <MaskIcon url={icone} className="h-10 w-10 text-muted-foreground" />}
              <span className="inline-flex items-center gap-2 text-sm text-muted-foreground">
                <Loader2 className="h-4 w-4 animate-spin motion-reduce:animate-none" aria-hidden />
                {t("plugins.abrindo", { nome })}
              </span>
            </div>
          )}
        </div>
      )}
      {escolha && (
        <SeletorDeNotas
          plugin={nome}
          marcadas={escolha.marcadas}
          teto={escolha.teto}
          onFim={(ids) => {
            escolha.fim(ids);
            setEscolha(null);
          }}
        />
      )}
    </div>
  );
}
