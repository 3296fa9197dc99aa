// The bridge "zel-ponte" as plug-in pages meet it, declared once as a table: each capability with
// the methods it grants (in the order the handshake lists them), and each method with its
// parameters (one reader each, checked in order before anything runs), its answer, the generated
// function of the command it calls with the frame's own plug-in id, url and owners (the only one
// its handler is handed), the codes that command fails with, and what it needs of the frame; beside
// it, the events each capability brings. The dispatch, the parameter checks, the capability list
// and the declaration for plug-in authors (web/plugin-bridge.d.ts, see declaration.ts) all come
// from it. Nothing else is offered.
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

/** A generated command function. */
type Command = (args: never) => Promise<unknown>;

export interface Method<P = Record<string, unknown>, R = unknown, F extends Command | null = Command | null> {
  /** The parameters, read in this order. */
  params: Params<P>;
  /** The answer's type in the declaration for plug-in authors. */
  answer: string;
  /** The generated function of the command it calls (its name is the command's); null when the page
   * answers by itself. */
  calls: F;
  /** The codes that command fails with, before the bridge folds them. */
  fails: readonly string[];
  /** False when a failure's message is its bridge code rather than the command's own. */
  codeAsMessage?: false;
  needs?: Need;
  /** Runs the method; `command` is `calls`, the one command it may call, failing with bridge codes. */
  run(params: P, call: MethodCall, command: F): R | Promise<R>;
}

function method<P, R, F extends Command | null>(row: Method<P, R, F>): Method {
  return row as unknown as Method;
}

/** The failures of an authenticated backend request besides the server's own codes. */
const SERVER_REQUEST = ["metodo_invalido", "sync_offline"] as const;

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
      calls: pluginApi,
      fails: ["parametro_invalido", "resposta_invalida", ...SERVER_REQUEST],
      run: async ({ "metodo": method, "caminho": path, "corpo": body }, { id }, command) => {
        const answer = await command({ id, method, path, body });
        return { "status": answer.status, "corpo": answer.body };
      },
    }),
  },
  "navegar.v1": {
    "navegar": method({
      params: { "modulo": p.filled, "id": p.optionalFilled },
      answer: "null",
      calls: null,
      fails: [],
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
      calls: null,
      fails: [],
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
      calls: pluginArquivoSalvar,
      fails: ["parametro_invalido", "interno"],
      run: async ({ "nome": name, "conteudo": content, base64 }, _call, command) => ({
        "salvo": await command({ "nome": name, "conteudo": content, base64: base64 ?? false }),
      }),
    }),
  },
  "link.v1": {
    "link.abrir": method({
      params: { "url": p.text.where((address) => address.startsWith("https://")) },
      answer: "null",
      calls: pluginOpenLink,
      codeAsMessage: false,
      fails: ["parametro_invalido", "interno"],
      run: async ({ url }, _call, command) => {
        await command({ url });
        return null;
      },
    }),
  },
  "motor.v1": {
    "motor.abrir": method({
      needs: "engine",
      params: { "sessao": p.optionalText, "args": p.optionalTextList, "env": p.optionalTextRecord },
      answer: '{ "canal": string }',
      calls: pluginMotorAbrir,
      fails: ["parametro_invalido", "canal_fechado", "plugin_url_invalida", "plugin_fora_do_ar", "manifesto_invalido", "manifesto_de_outro", "motor_indisponivel", "motor_assinatura", "offline", "sem_permissao", "interno"],
      run: async ({ "sessao": session, args, env }, { id, url, owner }, command) => {
        const ownerNow = owner.id;
        const channel = await command({ id, url, "dono": ownerNow, "sessao": session, args, env });
        owner.release(ownerNow, channel);
        return { "canal": channel };
      },
    }),
    "motor.enviar": method({
      needs: "engine",
      params: { "canal": p.text, "linha": p.text },
      answer: "null",
      calls: pluginMotorEnviar,
      fails: ["parametro_invalido", "canal_fechado"],
      run: async ({ "canal": channel, "linha": line }, { owner }, command) => {
        await command({ "dono": owner.id, "canal": channel, "linha": line });
        return null;
      },
    }),
    "motor.fechar": method({
      needs: "engine",
      params: { "canal": p.text },
      answer: "null",
      calls: pluginMotorFechar,
      fails: ["canal_fechado"],
      run: async ({ "canal": channel }, { owner }, command) => {
        await command({ "dono": owner.id, "canal": channel });
        return null;
      },
    }),
  },
  "dados.v1": {
    "dados.ler": method({
      params: { "chave": p.text },
      answer: '{ "valor": JsonValue | null }',
      calls: pluginDadosLer,
      fails: ["parametro_invalido", "interno"],
      run: async ({ "chave": key }, { id }, command) => ({ "valor": (await command({ id, "chave": key })) ?? null }),
    }),
    "dados.gravar": method({
      params: { "chave": p.text, "valor": p.value },
      answer: "null",
      calls: pluginDadosGravar,
      fails: ["parametro_invalido", "sem_espaco", "interno"],
      run: async ({ "chave": key, "valor": value }, { id }, command) => {
        await command({ id, "chave": key, "valor": value });
        return null;
      },
    }),
    "dados.apagar": method({
      params: { "chave": p.text },
      answer: "null",
      calls: pluginDadosApagar,
      fails: ["parametro_invalido", "interno"],
      run: async ({ "chave": key }, { id }, command) => {
        await command({ id, "chave": key });
        return null;
      },
    }),
    "dados.listar": method({
      params: { "prefixo": p.optionalText },
      answer: '{ "chaves": string[] }',
      calls: pluginDadosListar,
      fails: ["parametro_invalido", "interno"],
      run: async ({ "prefixo": prefix }, { id }, command) => ({ "chaves": await command({ id, "prefixo": prefix }) }),
    }),
  },
  // Events only (see EVENTS).
  "janela.v1": {},
  "anotacoes.v1": {
    "anotacoes.salvar": method({
      params: { "pasta": p.textList, "titulo": p.text, "texto": p.text, "id": p.optionalText },
      answer: '{ "id": string }',
      calls: pluginAnotacaoSalvar,
      fails: ["parametro_invalido", "interno"],
      run: async ({ "pasta": folder, "titulo": title, "texto": text, id: note }, { id }, command) => ({
        "id": await command({ id, "nota": note, "pasta": folder, "titulo": title, "texto": text }),
      }),
    }),
    "anotacoes.escolher": method({
      needs: "visible",
      params: {
        "marcadas": p.optionalTextList.where((checked) => (checked ?? []).length <= MAX_NOTES),
        "teto": p.optionalInteger.where((max) => max === null || (max >= 1 && max <= MAX_NOTES)),
      },
      answer: '{ "anotacoes": PluginNoteGrant[] } | null',
      calls: pluginAnotacoesConceder,
      fails: ["parametro_invalido", "interno"],
      run: async ({ "marcadas": checked, "teto": max }, { frame, id }, command) => {
        const chosen = await frame.pickNotes(checked ?? [], max ?? MAX_NOTES);
        if (chosen === null) return null;
        const granted: PluginNoteGrant[] = await command({ id, notas: chosen });
        return { "anotacoes": granted };
      },
    }),
    "anotacoes.ler": method({
      params: { "id": p.filled },
      answer: '{ "anotacao": PluginNote | null }',
      calls: pluginAnotacaoLer,
      fails: ["parametro_invalido", "interno"],
      run: async ({ id: note }, { id }, command) => ({ "anotacao": await command({ id, "nota": note }) }),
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
      calls: pluginIaAbrir,
      fails: ["parametro_invalido", "interno"],
      run: async (params, { id, owner }, command) => {
        const request = { ...params, "mensagem": params["mensagem"] ?? "" };
        const ownerNow = owner.id;
        const channel = await command({ id, dono: ownerNow, pedido: request });
        owner.release(ownerNow, channel);
        return { "canal": channel };
      },
    }),
    "ia.parar": method({
      needs: "ai",
      params: { "canal": p.text },
      answer: "null",
      calls: pluginIaParar,
      fails: [],
      run: async ({ "canal": channel }, { owner }, command) => {
        await command({ "dono": owner.id, "canal": channel });
        return null;
      },
    }),
  },
  "agentes.v1": {
    "agentes.listar": method({
      params: { "categoria": p.text.where((category) => CATEGORY.test(category)) },
      answer: '{ "agentes": JsonValue[] }',
      calls: pluginAgentes,
      fails: ["parametro_invalido", ...SERVER_REQUEST],
      run: async ({ "categoria": category }, { id }, command) => {
        // The backend's agents: its `agentes`, or the reply itself when it is the list.
        const reply = await command({ id, "categoria": category });
        const agents = Array.isArray(reply) ? reply : membersOf(reply).agentes;
        return { "agentes": Array.isArray(agents) ? agents : [] };
      },
    }),
  },
};

/** What one capability (or every page, under "") hears: events by name with their data's type, and
 * the engine or AI notices of the core, whose record in the generated module names each event
 * and its data. */
export interface EventRow {
  named?: Readonly<Record<string, string>>;
  notice?: "PluginEngineNotice" | "PluginAiNotice";
}

/** The events the frame sends the page ({ tipo: "evento", evento, dados }), by capability. */
export const EVENTS = {
  "": { named: { "tema": "string", "idioma": '"pt" | "en"' } },
  "motor.v1": { notice: "PluginEngineNotice" },
  "janela.v1": { named: { "janela": '{ "maximizada": boolean }' } },
  "ia.v1": { notice: "PluginAiNotice" },
} as const satisfies Readonly<Record<string, EventRow>>;

/** The events the frame itself sends (the others are the core's notices, passed on). */
export type FrameEvent = keyof (typeof EVENTS)[""]["named"] | keyof (typeof EVENTS)["janela.v1"]["named"];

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

const CODE_ORDER = ["parametro_invalido", "sem_permissao", "canal_fechado", "motor_indisponivel", "motor_assinatura", "offline", "sem_espaco", "interno"];

/** The codes a page can get from a method: its checks', its command's as folded, and "interno". */
export function answerCodes(row: Method): string[] {
  const codes = new Set(row.fails.map(bridgeCode));
  if (Object.keys(row.params).length > 0) codes.add("parametro_invalido");
  if (row.needs === "visible") codes.add("sem_permissao");
  if (row.needs === "engine" || row.needs === "ai") codes.add("canal_fechado");
  codes.add("interno");
  return CODE_ORDER.filter((code) => codes.has(code));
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
        const calls = row.calls;
        const command = calls && ((args: never) => runCommand(calls(args), row.codeAsMessage ?? true));
        return row.run(params, { frame, id, url, owner: owner as OwnerTracker }, command);
      },
    ]),
  );
  return { capabilities: CAPABILITIES, methods };
}
