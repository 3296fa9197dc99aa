// The methods a plug-in page may call through the bridge: each checks its parameters and calls
// one plug-in command with the frame's own plug-in id, url and owners. Nothing else is offered.
import {
  membersOf,
  pluginAgentes,
  pluginAnotacaoLer,
  pluginAnotacaoSalvar,
  pluginAnotacoesConceder,
  pluginApi,
  pluginArquivoSalvar,
  pluginDadosApagar,
  pluginDadosGravar,
  pluginDadosLer,
  pluginDadosListar,
  pluginIaAbrir,
  pluginIaParar,
  pluginMotorAbrir,
  pluginMotorEnviar,
  pluginMotorFechar,
  pluginOpenLink,
  type PluginAiBlock,
  type PluginAiTool,
  type JsonValue,
  type PluginAiMessage,
  type PluginNoteGrant,
} from "../generated/commands";
import { errorCode } from "../i18n/errors";
import { BridgeError, type BridgeMethod, type OwnerTracker } from "./pluginBridge";

const PASSED_CODES = new Set(["sem_permissao", "motor_indisponivel", "motor_assinatura", "canal_fechado", "offline", "sem_espaco"]);
const PARAMETER_CODES = new Set(["caminho_invalido", "corpo_invalido", "corpo_grande", "parametro_invalido", "metodo_invalido"]);
const OFFLINE_CODES = new Set(["sync_offline", "plugin_fora_do_ar", "plugin_indisponivel", "plugin_demorou", "iam_indisponivel"]);

/** The bridge code of a command's failure code. */
export function bridgeCode(code: string): string {
  if (PASSED_CODES.has(code)) return code;
  if (PARAMETER_CODES.has(code)) return "parametro_invalido";
  if (OFFLINE_CODES.has(code)) return "offline";
  return "interno";
}

/** Runs a command; its failure code reaches the page folded, with the code itself as message. */
async function runCommand<T>(call: Promise<T>, withCode = true): Promise<T> {
  try {
    return await call;
  } catch (e) {
    const code = errorCode(e);
    if (code === null) throw e;
    const folded = bridgeCode(code);
    throw new BridgeError(folded, withCode ? code : folded);
  }
}

const OWN_MODULES = ["meetings", "notes", "chat", "boards"] as const;
export type OwnModule = (typeof OWN_MODULES)[number];
const HTTP_METHODS = ["GET", "POST", "PUT", "PATCH", "DELETE"];
const CATEGORY = /^[a-z0-9][a-z0-9-]{0,119}$/;
export const MAX_NOTES = 20;

export interface FrameEnvironment {
  plugin: { id: string; url: string };
  /** The plug-in's name as shown now. */
  name: () => string;
  /** Whether the frame is the visible module. */
  visible: () => boolean;
  /** The ids of the listed plug-ins. */
  plugins: () => readonly string[];
  /** The owner trackers; null while the frame is torn down. */
  engine: () => OwnerTracker | null;
  ai: () => OwnerTracker | null;
  navigate: (moduleId: OwnModule | { plugin: string }, id: string | null) => void;
  notify: (title: string, body: string | null) => Promise<void>;
  /** The note picker: the chosen note ids, or null when the person cancels. */
  pickNotes: (checked: string[], max: number) => Promise<string[] | null>;
}

// ---- parameter checks: each failure answers "parametro_invalido" with the parameter's name ----

function invalidParameter(name: string): never {
  throw new BridgeError("parametro_invalido", name);
}

function paramsObject(params: unknown): Record<string, unknown> {
  return params !== null && typeof params === "object" && !Array.isArray(params) ? (params as Record<string, unknown>) : {};
}

function textParam(p: Record<string, unknown>, name: string): string {
  const v = p[name];
  return typeof v === "string" ? v : invalidParameter(name);
}

function nonEmptyParam(p: Record<string, unknown>, name: string): string {
  const v = textParam(p, name);
  return v !== "" ? v : invalidParameter(name);
}

function optionalTextParam(p: Record<string, unknown>, name: string): string | null {
  const v = p[name];
  if (v === undefined || v === null) return null;
  return typeof v === "string" ? v : invalidParameter(name);
}

function textListParam(p: Record<string, unknown>, name: string, optional: boolean): string[] | null {
  const v = p[name];
  if (optional && (v === undefined || v === null)) return null;
  return Array.isArray(v) && v.every((x) => typeof x === "string") ? (v as string[]) : invalidParameter(name);
}

function listParam<T>(p: Record<string, unknown>, name: string): T[] {
  const v = p[name];
  if (v === undefined || v === null) return [];
  return Array.isArray(v) ? (v as T[]) : invalidParameter(name);
}

function characterCount(s: string): number {
  return [...s].length;
}

function requireVisible(frameEnv: FrameEnvironment): void {
  if (!frameEnv.visible()) throw new BridgeError("sem_permissao", "o plugin não está à vista");
}

function requireOwner(rastreador: OwnerTracker | null): OwnerTracker {
  if (!rastreador) throw new BridgeError("canal_fechado", "canal_fechado");
  return rastreador;
}

export function frameMethods(frameEnv: FrameEnvironment): Record<string, BridgeMethod> {
  const { id, url } = frameEnv.plugin;
  return {
    async "api"(params) {
      const p = paramsObject(params);
      const method = p["metodo"];
      if (typeof method !== "string" || !HTTP_METHODS.includes(method)) invalidParameter("metodo");
      const path = textParam(p, "caminho");
      if (!path.startsWith("/") || path.includes("..")) invalidParameter("caminho");
      const body = p["corpo"] === undefined ? null : (p["corpo"] as JsonValue);
      const answer = await runCommand(pluginApi({ id, method, path, body }));
      return { "status": answer.status, "corpo": answer.body };
    },

    "navegar"(params) {
      const p = paramsObject(params);
      const moduleId = nonEmptyParam(p, "modulo");
      const item = p["id"] === undefined || p["id"] === null ? null : nonEmptyParam(p, "id");
      if ((OWN_MODULES as readonly string[]).includes(moduleId)) frameEnv.navigate(moduleId as OwnModule, item);
      else if (frameEnv.plugins().includes(moduleId)) frameEnv.navigate({ plugin: moduleId }, null);
      else invalidParameter("modulo");
      return null;
    },

    async "notificar"(params) {
      const p = paramsObject(params);
      const title = textParam(p, "titulo").trim();
      if (title === "" || characterCount(title) > 200) invalidParameter("titulo");
      const body = optionalTextParam(p, "corpo");
      if (body !== null && characterCount(body) > 1000) invalidParameter("corpo");
      await frameEnv.notify(`${frameEnv.name()}: ${title}`, body ? body : null);
      return null;
    },

    async "dados.ler"(params) {
      const key = textParam(paramsObject(params), "chave");
      const value = await runCommand(pluginDadosLer({ id, chave: key }));
      return { "valor": value ?? null };
    },

    async "dados.gravar"(params) {
      const p = paramsObject(params);
      const key = textParam(p, "chave");
      if (p["valor"] === undefined || p["valor"] === null) invalidParameter("valor");
      await runCommand(pluginDadosGravar({ id, chave: key, valor: p["valor"] as JsonValue }));
      return null;
    },

    async "dados.apagar"(params) {
      const key = textParam(paramsObject(params), "chave");
      await runCommand(pluginDadosApagar({ id, chave: key }));
      return null;
    },

    async "dados.listar"(params) {
      const prefix = optionalTextParam(paramsObject(params), "prefixo");
      return { "chaves": await runCommand(pluginDadosListar({ id, prefixo: prefix })) };
    },

    async "arquivo.salvar"(params) {
      requireVisible(frameEnv);
      const p = paramsObject(params);
      const name = textParam(p, "nome");
      if (name.trim() === "") invalidParameter("nome");
      const content = textParam(p, "conteudo");
      const base64 = p["base64"] === undefined || p["base64"] === null ? false : p["base64"];
      if (typeof base64 !== "boolean") invalidParameter("base64");
      return { "salvo": await runCommand(pluginArquivoSalvar({ nome: name, conteudo: content, base64 })) };
    },

    async "link.abrir"(params) {
      const address = textParam(paramsObject(params), "url");
      if (!address.startsWith("https://")) invalidParameter("url");
      await runCommand(pluginOpenLink({ url: address }), false);
      return null;
    },

    async "motor.abrir"(params) {
      const engine = requireOwner(frameEnv.engine());
      const p = paramsObject(params);
      const session = optionalTextParam(p, "sessao");
      const args = textListParam(p, "args", true);
      let env: Record<string, string> | null = null;
      if (p["env"] !== undefined && p["env"] !== null) {
        const e = p["env"];
        if (typeof e !== "object" || Array.isArray(e) || !Object.values(e).every((v) => typeof v === "string")) invalidParameter("env");
        env = e as Record<string, string>;
      }
      const ownerNow = engine.id;
      const channel = await runCommand(pluginMotorAbrir({ id, url, dono: ownerNow, sessao: session, args, env }));
      engine.release(ownerNow, channel);
      return { "canal": channel };
    },

    async "motor.enviar"(params) {
      const engine = requireOwner(frameEnv.engine());
      const p = paramsObject(params);
      const channel = textParam(p, "canal");
      const line = textParam(p, "linha");
      await runCommand(pluginMotorEnviar({ dono: engine.id, canal: channel, linha: line }));
      return null;
    },

    async "motor.fechar"(params) {
      const engine = requireOwner(frameEnv.engine());
      const channel = textParam(paramsObject(params), "canal");
      await runCommand(pluginMotorFechar({ dono: engine.id, canal: channel }));
      return null;
    },

    async "anotacoes.salvar"(params) {
      const p = paramsObject(params);
      const folder = textListParam(p, "pasta", false) ?? [];
      const title = textParam(p, "titulo");
      const noteText = textParam(p, "texto");
      const note = optionalTextParam(p, "id");
      return { "id": await runCommand(pluginAnotacaoSalvar({ id, nota: note, pasta: folder, titulo: title, texto: noteText })) };
    },

    async "anotacoes.escolher"(params) {
      requireVisible(frameEnv);
      const p = paramsObject(params);
      const checked = textListParam(p, "marcadas", true) ?? [];
      if (checked.length > MAX_NOTES) invalidParameter("marcadas");
      const max = p["teto"] === undefined || p["teto"] === null ? MAX_NOTES : p["teto"];
      if (typeof max !== "number" || !Number.isInteger(max) || max < 1 || max > MAX_NOTES) invalidParameter("teto");
      const chosen = await frameEnv.pickNotes(checked, max);
      if (chosen === null) return null;
      const granted: PluginNoteGrant[] = await runCommand(pluginAnotacoesConceder({ id, notas: chosen }));
      return { "anotacoes": granted };
    },

    async "anotacoes.ler"(params) {
      const note = nonEmptyParam(paramsObject(params), "id");
      return { "anotacao": await runCommand(pluginAnotacaoLer({ id, nota: note })) };
    },

    async "agentes.listar"(params) {
      const category = textParam(paramsObject(params), "categoria");
      if (!CATEGORY.test(category)) invalidParameter("categoria");
      // The backend's agents: its `agentes`, or the reply itself when it is the list.
      const reply = await runCommand(pluginAgentes({ id, categoria: category }));
      const agents = Array.isArray(reply) ? reply : membersOf(reply).agentes;
      return { "agentes": Array.isArray(agents) ? agents : [] };
    },

    async "ia.conversar"(params) {
      const ai = requireOwner(frameEnv.ai());
      const p = paramsObject(params);
      const agent = textParam(p, "agente");
      const message = optionalTextParam(p, "mensagem") ?? "";
      const request = {
        agente: agent,
        mensagem: message,
        blocos: listParam<PluginAiBlock>(p, "blocos"),
        contexto: listParam<PluginAiBlock>(p, "contexto"),
        historico: listParam<PluginAiMessage>(p, "historico"),
        ferramentas: listParam<PluginAiTool>(p, "ferramentas"),
      };
      const ownerNow = ai.id;
      const channel = await runCommand(pluginIaAbrir({ id, dono: ownerNow, pedido: request }));
      ai.release(ownerNow, channel);
      return { "canal": channel };
    },

    async "ia.parar"(params) {
      const ai = requireOwner(frameEnv.ai());
      const channel = textParam(paramsObject(params), "canal");
      await runCommand(pluginIaParar({ dono: ai.id, canal: channel }));
      return null;
    },
  };
}
