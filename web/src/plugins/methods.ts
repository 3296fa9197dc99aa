// The bridge "zel-ponte" as plug-in pages meet it, declared once as a table: each capability with
// the methods it grants (in the order the handshake lists them), and each method with its
// parameters (one reader each, checked in order before anything runs), its answer, the command it
// calls with the frame's own plug-in id, url and owners, and what it needs of the frame. The
// dispatch, the parameter checks, the capability list and the declaration for plug-in authors
// (web/plugin-bridge.d.ts, see declaration.ts) all come from it. Nothing else is offered.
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
import { BridgeError, type BridgeMethods, type OwnerTracker } from "./pluginBridge";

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
const HTTP_METHODS = ["GET", "POST", "PUT", "PATCH", "DELETE"] as const;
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

// ---- parameters: each failure answers "parametro_invalido" with the parameter's name ----

function invalidParameter(name: string): never {
  throw new BridgeError("parametro_invalido", name);
}

/** How one parameter is read: its type as plug-in authors see it, and the check that gives the value. */
export interface Param<T> {
  /** The type in the declaration for plug-in authors. */
  readonly type: string;
  /** Whether the page may leave it out (or send null). */
  readonly optional: boolean;
  /** The value, or a refusal naming the parameter; `value` is undefined when the page left it out. */
  read(value: unknown, name: string): T;
  /** The same parameter, refused unless `ok` holds for its value. */
  where(ok: (value: T) => boolean): Param<T>;
}

function param<T>(type: string, optional: boolean, read: (value: unknown, name: string) => T): Param<T> {
  return {
    type,
    optional,
    read,
    where: (ok) => param(type, optional, (v, n) => {
      const value = read(v, n);
      return ok(value) ? value : invalidParameter(n);
    }),
  };
}

const missing = (v: unknown) => v === undefined || v === null;
const isText = (v: unknown): v is string => typeof v === "string";
const isTextList = (v: unknown): v is string[] => Array.isArray(v) && v.every(isText);

/** The parameter readers the table is written with. */
export const p = {
  text: param("string", false, (v, n) => (isText(v) ? v : invalidParameter(n))),
  filled: param("string", false, (v, n) => (isText(v) && v !== "" ? v : invalidParameter(n))),
  optionalText: param("string | null", true, (v, n) => (missing(v) ? null : isText(v) ? v : invalidParameter(n))),
  optionalFilled: param("string | null", true, (v, n) => (missing(v) ? null : isText(v) && v !== "" ? v : invalidParameter(n))),
  textList: param("string[]", false, (v, n) => (isTextList(v) ? v : invalidParameter(n))),
  optionalTextList: param("string[] | null", true, (v, n) => (missing(v) ? null : isTextList(v) ? v : invalidParameter(n))),
  /** Any JSON but null. */
  value: param("JsonValue", false, (v, n) => (missing(v) ? invalidParameter(n) : (v as JsonValue))),
  /** Any JSON; left out it is null. */
  optionalValue: param("JsonValue | null", true, (v) => (v === undefined ? null : (v as JsonValue))),
  optionalBoolean: param("boolean | null", true, (v, n) => (missing(v) ? null : typeof v === "boolean" ? v : invalidParameter(n))),
  optionalInteger: param("number | null", true, (v, n) => (missing(v) ? null : typeof v === "number" && Number.isInteger(v) ? v : invalidParameter(n))),
  optionalTextRecord: param("Record<string, string> | null", true, (v, n) =>
    missing(v)
      ? null
      : typeof v === "object" && !Array.isArray(v) && Object.values(v as object).every(isText)
        ? (v as Record<string, string>)
        : invalidParameter(n),
  ),
  /** A list of records of the named type; left out it is empty. */
  list: <T>(type: string) => param<T[]>(`${type}[] | null`, true, (v, n) => (missing(v) ? [] : Array.isArray(v) ? (v as T[]) : invalidParameter(n))),
  /** One of the given texts. */
  oneOf: <T extends string>(values: readonly T[]) =>
    param<T>(values.map((v) => JSON.stringify(v)).join(" | "), false, (v, n) => (isText(v) && (values as readonly string[]).includes(v) ? (v as T) : invalidParameter(n))),
};

function characterCount(s: string): number {
  return [...s].length;
}

// ---- the table ----

/** What a method runs with: the frame, its plug-in and the owner it needs. */
export interface MethodCall {
  frame: FrameEnvironment;
  id: string;
  url: string;
  /** The frame's engine or AI owner, for the methods that need one. */
  owner: OwnerTracker;
}

/** What a method needs before its parameters are read. */
type Need = "visible" | "engine" | "ai";

type Params<P> = { [K in keyof P]: Param<P[K]> };

export interface Method<P = Record<string, unknown>, R = unknown> {
  /** The parameters, read in this order. */
  params: Params<P>;
  /** The answer's type in the declaration for plug-in authors. */
  answer: string;
  /** The command it calls; null when the page answers by itself. */
  command: string | null;
  needs?: Need;
  run(params: P, call: MethodCall): R | Promise<R>;
}

function method<P, R>(row: Method<P, R>): Method {
  return row as unknown as Method;
}

/** The bridge: each capability and the methods it grants, in the handshake's order. */
export const BRIDGE: Readonly<Record<string, Readonly<Record<string, Method>>>> = {
  "api.v1": {
    "api": method({
      params: {
        "metodo": p.oneOf(HTTP_METHODS),
        "caminho": p.text.where((path) => path.startsWith("/") && !path.includes("..")),
        "corpo": p.optionalValue,
      },
      answer: '{ "status": number; "corpo": JsonValue }',
      command: "plugin_api",
      run: async ({ "metodo": method, "caminho": path, "corpo": body }, { id }) => {
        const answer = await runCommand(pluginApi({ id, method, path, body }));
        return { "status": answer.status, "corpo": answer.body };
      },
    }),
  },
  "navegar.v1": {
    "navegar": method({
      params: { "modulo": p.filled, "id": p.optionalFilled },
      answer: "null",
      command: null,
      run: ({ "modulo": moduleId, id: item }, { frame }) => {
        if ((OWN_MODULES as readonly string[]).includes(moduleId)) frame.navigate(moduleId as OwnModule, item);
        else if (frame.plugins().includes(moduleId)) frame.navigate({ plugin: moduleId }, null);
        else invalidParameter("modulo");
        return null;
      },
    }),
  },
  "notificar.v1": {
    "notificar": method({
      params: {
        "titulo": p.text.where((title) => title.trim() !== "" && characterCount(title.trim()) <= 200),
        "corpo": p.optionalText.where((body) => body === null || characterCount(body) <= 1000),
      },
      answer: "null",
      command: null,
      run: async ({ "titulo": title, "corpo": body }, { frame }) => {
        await frame.notify(`${frame.name()}: ${title.trim()}`, body ? body : null);
        return null;
      },
    }),
  },
  "arquivo.v1": {
    "arquivo.salvar": method({
      needs: "visible",
      params: {
        "nome": p.text.where((name) => name.trim() !== ""),
        "conteudo": p.text,
        "base64": p.optionalBoolean,
      },
      answer: '{ "salvo": boolean }',
      command: "plugin_arquivo_salvar",
      run: async ({ "nome": name, "conteudo": content, base64 }) => ({
        "salvo": await runCommand(pluginArquivoSalvar({ "nome": name, "conteudo": content, base64: base64 ?? false })),
      }),
    }),
  },
  "link.v1": {
    "link.abrir": method({
      params: { "url": p.text.where((address) => address.startsWith("https://")) },
      answer: "null",
      command: "plugin_open_link",
      run: async ({ url }) => {
        await runCommand(pluginOpenLink({ url }), false);
        return null;
      },
    }),
  },
  "motor.v1": {
    "motor.abrir": method({
      needs: "engine",
      params: { "sessao": p.optionalText, "args": p.optionalTextList, "env": p.optionalTextRecord },
      answer: '{ "canal": string }',
      command: "plugin_motor_abrir",
      run: async ({ "sessao": session, args, env }, { id, url, owner }) => {
        const ownerNow = owner.id;
        const channel = await runCommand(pluginMotorAbrir({ id, url, "dono": ownerNow, "sessao": session, args, env }));
        owner.release(ownerNow, channel);
        return { "canal": channel };
      },
    }),
    "motor.enviar": method({
      needs: "engine",
      params: { "canal": p.text, "linha": p.text },
      answer: "null",
      command: "plugin_motor_enviar",
      run: async ({ "canal": channel, "linha": line }, { owner }) => {
        await runCommand(pluginMotorEnviar({ "dono": owner.id, "canal": channel, "linha": line }));
        return null;
      },
    }),
    "motor.fechar": method({
      needs: "engine",
      params: { "canal": p.text },
      answer: "null",
      command: "plugin_motor_fechar",
      run: async ({ "canal": channel }, { owner }) => {
        await runCommand(pluginMotorFechar({ "dono": owner.id, "canal": channel }));
        return null;
      },
    }),
  },
  "dados.v1": {
    "dados.ler": method({
      params: { "chave": p.text },
      answer: '{ "valor": JsonValue | null }',
      command: "plugin_dados_ler",
      run: async ({ "chave": key }, { id }) => ({ "valor": (await runCommand(pluginDadosLer({ id, "chave": key }))) ?? null }),
    }),
    "dados.gravar": method({
      params: { "chave": p.text, "valor": p.value },
      answer: "null",
      command: "plugin_dados_gravar",
      run: async ({ "chave": key, "valor": value }, { id }) => {
        await runCommand(pluginDadosGravar({ id, "chave": key, "valor": value }));
        return null;
      },
    }),
    "dados.apagar": method({
      params: { "chave": p.text },
      answer: "null",
      command: "plugin_dados_apagar",
      run: async ({ "chave": key }, { id }) => {
        await runCommand(pluginDadosApagar({ id, "chave": key }));
        return null;
      },
    }),
    "dados.listar": method({
      params: { "prefixo": p.optionalText },
      answer: '{ "chaves": string[] }',
      command: "plugin_dados_listar",
      run: async ({ "prefixo": prefix }, { id }) => ({ "chaves": await runCommand(pluginDadosListar({ id, "prefixo": prefix })) }),
    }),
  },
  // Events only: "janela" ({ maximizada }) when the window is maximized or restored.
  "janela.v1": {},
  "anotacoes.v1": {
    "anotacoes.salvar": method({
      params: { "pasta": p.textList, "titulo": p.text, "texto": p.text, "id": p.optionalText },
      answer: '{ "id": string }',
      command: "plugin_anotacao_salvar",
      run: async ({ "pasta": folder, "titulo": title, "texto": text, id: note }, { id }) => ({
        "id": await runCommand(pluginAnotacaoSalvar({ id, "nota": note, "pasta": folder, "titulo": title, "texto": text })),
      }),
    }),
    "anotacoes.escolher": method({
      needs: "visible",
      params: {
        "marcadas": p.optionalTextList.where((checked) => (checked ?? []).length <= MAX_NOTES),
        "teto": p.optionalInteger.where((max) => max === null || (max >= 1 && max <= MAX_NOTES)),
      },
      answer: '{ "anotacoes": PluginNoteGrant[] } | null',
      command: "plugin_anotacoes_conceder",
      run: async ({ "marcadas": checked, "teto": max }, { frame, id }) => {
        const chosen = await frame.pickNotes(checked ?? [], max ?? MAX_NOTES);
        if (chosen === null) return null;
        const granted: PluginNoteGrant[] = await runCommand(pluginAnotacoesConceder({ id, notas: chosen }));
        return { "anotacoes": granted };
      },
    }),
    "anotacoes.ler": method({
      params: { "id": p.filled },
      answer: '{ "anotacao": PluginNote | null }',
      command: "plugin_anotacao_ler",
      run: async ({ id: note }, { id }) => ({ "anotacao": await runCommand(pluginAnotacaoLer({ id, "nota": note })) }),
    }),
  },
  "ia.v1": {
    "ia.conversar": method({
      needs: "ai",
      params: {
        "agente": p.text,
        "mensagem": p.optionalText,
        "blocos": p.list<PluginAiBlock>("PluginAiBlock"),
        "contexto": p.list<PluginAiBlock>("PluginAiBlock"),
        "historico": p.list<PluginAiMessage>("PluginAiMessage"),
        "ferramentas": p.list<PluginAiTool>("PluginAiTool"),
      },
      answer: '{ "canal": string }',
      command: "plugin_ia_abrir",
      run: async (params, { id, owner }) => {
        const request = { ...params, "mensagem": params["mensagem"] ?? "" };
        const ownerNow = owner.id;
        const channel = await runCommand(pluginIaAbrir({ id, dono: ownerNow, pedido: request }));
        owner.release(ownerNow, channel);
        return { "canal": channel };
      },
    }),
    "ia.parar": method({
      needs: "ai",
      params: { "canal": p.text },
      answer: "null",
      command: "plugin_ia_parar",
      run: async ({ "canal": channel }, { owner }) => {
        await runCommand(pluginIaParar({ "dono": owner.id, "canal": channel }));
        return null;
      },
    }),
  },
  "agentes.v1": {
    "agentes.listar": method({
      params: { "categoria": p.text.where((category) => CATEGORY.test(category)) },
      answer: '{ "agentes": JsonValue[] }',
      command: "plugin_agentes",
      run: async ({ "categoria": category }, { id }) => {
        // The backend's agents: its `agentes`, or the reply itself when it is the list.
        const reply = await runCommand(pluginAgentes({ id, "categoria": category }));
        const agents = Array.isArray(reply) ? reply : membersOf(reply).agentes;
        return { "agentes": Array.isArray(agents) ? agents : [] };
      },
    }),
  },
};

/** Granted to every plug-in, in this order (the handshake's "capacidades"). */
export const CAPABILITIES: readonly string[] = Object.keys(BRIDGE);

/** Every method of the table, by name. */
export const METHODS: Readonly<Record<string, Method>> = Object.assign({}, ...Object.values(BRIDGE));

function paramsObject(params: unknown): Record<string, unknown> {
  return params !== null && typeof params === "object" && !Array.isArray(params) ? (params as Record<string, unknown>) : {};
}

function needed(need: Need | undefined, frame: FrameEnvironment): OwnerTracker | null {
  if (need === "visible" && !frame.visible()) throw new BridgeError("sem_permissao", "o plugin não está à vista");
  if (need !== "engine" && need !== "ai") return null;
  const owner = need === "engine" ? frame.engine() : frame.ai();
  if (!owner) throw new BridgeError("canal_fechado", "canal_fechado");
  return owner;
}

/** The frame's bridge: the table's methods bound to the frame, each reading its parameters first. */
export function frameMethods(frame: FrameEnvironment): BridgeMethods {
  const { id, url } = frame.plugin;
  const methods = Object.fromEntries(
    Object.entries(METHODS).map(([name, row]) => [
      name,
      (raw: unknown) => {
        const owner = needed(row.needs, frame);
        const given = paramsObject(raw);
        const params = Object.fromEntries(Object.entries(row.params).map(([key, reader]) => [key, (reader as Param<unknown>).read(given[key], key)]));
        return row.run(params, { frame, id, url, owner: owner as OwnerTracker });
      },
    ]),
  );
  return { capabilities: CAPABILITIES, methods };
}
