// The methods a plug-in page may call through the bridge: each checks its parameters and calls
// one plug-in command with the frame's own plug-in id, url and owners. Nothing else is offered.
import {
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
  type Bloco,
  type Ferramenta,
  type JsonValue,
  type Mensagem,
  type PluginNoteGrant,
} from "../generated/commands";
import { errorCode } from "../i18n/errors";
import { ErroDaPonte, type Metodo, type RastreadorDeDono } from "./ponte";

const PASSAM = new Set(["sem_permissao", "motor_indisponivel", "motor_assinatura", "canal_fechado", "offline", "sem_espaco"]);
const DE_PARAMETRO = new Set(["caminho_invalido", "corpo_invalido", "corpo_grande", "parametro_invalido", "metodo_invalido"]);
const SEM_REDE = new Set(["sync_offline", "plugin_fora_do_ar", "plugin_indisponivel", "plugin_demorou", "iam_indisponivel"]);

/** The bridge code of a command's failure code. */
export function dobrarCodigo(codigo: string): string {
  if (PASSAM.has(codigo)) return codigo;
  if (DE_PARAMETRO.has(codigo)) return "parametro_invalido";
  if (SEM_REDE.has(codigo)) return "offline";
  return "interno";
}

/** Runs a command; its failure code reaches the page folded, with the code itself as message. */
async function comando<T>(chamada: Promise<T>, comCodigo = true): Promise<T> {
  try {
    return await chamada;
  } catch (e) {
    const codigo = errorCode(e);
    if (codigo === null) throw e;
    const dobrado = dobrarCodigo(codigo);
    throw new ErroDaPonte(dobrado, comCodigo ? codigo : dobrado);
  }
}

const MODULOS = ["meetings", "notes", "chat", "boards"] as const;
export type ModuloProprio = (typeof MODULOS)[number];
const METODOS_HTTP = ["GET", "POST", "PUT", "PATCH", "DELETE"];
const CATEGORIA = /^[a-z0-9][a-z0-9-]{0,119}$/;
export const TETO_DE_NOTAS = 20;

export interface AmbienteDoQuadro {
  plugin: { id: string; url: string };
  /** The plug-in's name as shown now. */
  nome: () => string;
  /** Whether the frame is the visible module. */
  visivel: () => boolean;
  /** The ids of the listed plug-ins. */
  plugins: () => readonly string[];
  /** The owner trackers; null while the frame is torn down. */
  motor: () => RastreadorDeDono | null;
  ia: () => RastreadorDeDono | null;
  navegar: (modulo: ModuloProprio | { plugin: string }, id: string | null) => void;
  notificar: (titulo: string, corpo: string | null) => Promise<void>;
  /** The note picker: the chosen note ids, or null when the person cancels. */
  escolherNotas: (marcadas: string[], teto: number) => Promise<string[] | null>;
}

// ---- parameter checks: each failure answers "parametro_invalido" with the parameter's name ----

function invalido(nome: string): never {
  throw new ErroDaPonte("parametro_invalido", nome);
}

function campos(params: unknown): Record<string, unknown> {
  return params !== null && typeof params === "object" && !Array.isArray(params) ? (params as Record<string, unknown>) : {};
}

function texto(p: Record<string, unknown>, nome: string): string {
  const v = p[nome];
  return typeof v === "string" ? v : invalido(nome);
}

function naoVazio(p: Record<string, unknown>, nome: string): string {
  const v = texto(p, nome);
  return v !== "" ? v : invalido(nome);
}

function textoOpcional(p: Record<string, unknown>, nome: string): string | null {
  const v = p[nome];
  if (v === undefined || v === null) return null;
  return typeof v === "string" ? v : invalido(nome);
}

function textos(p: Record<string, unknown>, nome: string, opcional: boolean): string[] | null {
  const v = p[nome];
  if (opcional && (v === undefined || v === null)) return null;
  return Array.isArray(v) && v.every((x) => typeof x === "string") ? (v as string[]) : invalido(nome);
}

function lista<T>(p: Record<string, unknown>, nome: string): T[] {
  const v = p[nome];
  if (v === undefined || v === null) return [];
  return Array.isArray(v) ? (v as T[]) : invalido(nome);
}

function caracteres(s: string): number {
  return [...s].length;
}

function visivel(amb: AmbienteDoQuadro): void {
  if (!amb.visivel()) throw new ErroDaPonte("sem_permissao", "o plugin não está à vista");
}

function dono(rastreador: RastreadorDeDono | null): RastreadorDeDono {
  if (!rastreador) throw new ErroDaPonte("canal_fechado", "canal_fechado");
  return rastreador;
}

export function metodosDoQuadro(amb: AmbienteDoQuadro): Record<string, Metodo> {
  const { id, url } = amb.plugin;
  return {
    async api(params) {
      const p = campos(params);
      const metodo = p.metodo;
      if (typeof metodo !== "string" || !METODOS_HTTP.includes(metodo)) invalido("metodo");
      const caminho = texto(p, "caminho");
      if (!caminho.startsWith("/") || caminho.includes("..")) invalido("caminho");
      const corpo = p.corpo === undefined ? null : (p.corpo as JsonValue);
      const resposta = await comando(pluginApi({ id, method: metodo, path: caminho, body: corpo }));
      return { status: resposta.status, corpo: resposta.body };
    },

    navegar(params) {
      const p = campos(params);
      const modulo = naoVazio(p, "modulo");
      const item = p.id === undefined || p.id === null ? null : naoVazio(p, "id");
      if ((MODULOS as readonly string[]).includes(modulo)) amb.navegar(modulo as ModuloProprio, item);
      else if (amb.plugins().includes(modulo)) amb.navegar({ plugin: modulo }, null);
      else invalido("modulo");
      return null;
    },

    async notificar(params) {
      const p = campos(params);
      const titulo = texto(p, "titulo").trim();
      if (titulo === "" || caracteres(titulo) > 200) invalido("titulo");
      const corpo = textoOpcional(p, "corpo");
      if (corpo !== null && caracteres(corpo) > 1000) invalido("corpo");
      await amb.notificar(`${amb.nome()}: ${titulo}`, corpo ? corpo : null);
      return null;
    },

    async "dados.ler"(params) {
      const chave = texto(campos(params), "chave");
      const valor = await comando(pluginDadosLer({ id, chave }));
      return { valor: valor ?? null };
    },

    async "dados.gravar"(params) {
      const p = campos(params);
      const chave = texto(p, "chave");
      if (p.valor === undefined || p.valor === null) invalido("valor");
      await comando(pluginDadosGravar({ id, chave, valor: p.valor as JsonValue }));
      return null;
    },

    async "dados.apagar"(params) {
      const chave = texto(campos(params), "chave");
      await comando(pluginDadosApagar({ id, chave }));
      return null;
    },

    async "dados.listar"(params) {
      const prefixo = textoOpcional(campos(params), "prefixo");
      return { chaves: await comando(pluginDadosListar({ id, prefixo })) };
    },

    async "arquivo.salvar"(params) {
      visivel(amb);
      const p = campos(params);
      const nome = texto(p, "nome");
      if (nome.trim() === "") invalido("nome");
      const conteudo = texto(p, "conteudo");
      const base64 = p.base64 === undefined || p.base64 === null ? false : p.base64;
      if (typeof base64 !== "boolean") invalido("base64");
      return { salvo: await comando(pluginArquivoSalvar({ nome, conteudo, base64 })) };
    },

    async "link.abrir"(params) {
      const endereco = texto(campos(params), "url");
      if (!endereco.startsWith("https://")) invalido("url");
      await comando(pluginOpenLink({ url: endereco }), false);
      return null;
    },

    async "motor.abrir"(params) {
      const motor = dono(amb.motor());
      const p = campos(params);
      const sessao = textoOpcional(p, "sessao");
      const args = textos(p, "args", true);
      let env: Record<string, string> | null = null;
      if (p.env !== undefined && p.env !== null) {
        const e = p.env;
        if (typeof e !== "object" || Array.isArray(e) || !Object.values(e).every((v) => typeof v === "string")) invalido("env");
        env = e as Record<string, string>;
      }
      const donoAgora = motor.id;
      const canal = await comando(pluginMotorAbrir({ id, url, dono: donoAgora, sessao, args, env }));
      motor.liberar(donoAgora, canal);
      return { canal };
    },

    async "motor.enviar"(params) {
      const motor = dono(amb.motor());
      const p = campos(params);
      const canal = texto(p, "canal");
      const linha = texto(p, "linha");
      await comando(pluginMotorEnviar({ dono: motor.id, canal, linha }));
      return null;
    },

    async "motor.fechar"(params) {
      const motor = dono(amb.motor());
      const canal = texto(campos(params), "canal");
      await comando(pluginMotorFechar({ dono: motor.id, canal }));
      return null;
    },

    async "anotacoes.salvar"(params) {
      const p = campos(params);
      const pasta = textos(p, "pasta", false) ?? [];
      const titulo = texto(p, "titulo");
      const textoDaNota = texto(p, "texto");
      const nota = textoOpcional(p, "id");
      return { id: await comando(pluginAnotacaoSalvar({ id, nota, pasta, titulo, texto: textoDaNota })) };
    },

    async "anotacoes.escolher"(params) {
      visivel(amb);
      const p = campos(params);
      const marcadas = textos(p, "marcadas", true) ?? [];
      if (marcadas.length > TETO_DE_NOTAS) invalido("marcadas");
      const teto = p.teto === undefined || p.teto === null ? TETO_DE_NOTAS : p.teto;
      if (typeof teto !== "number" || !Number.isInteger(teto) || teto < 1 || teto > TETO_DE_NOTAS) invalido("teto");
      const escolhidas = await amb.escolherNotas(marcadas, teto);
      if (escolhidas === null) return null;
      const concedidas: PluginNoteGrant[] = await comando(pluginAnotacoesConceder({ id, notas: escolhidas }));
      return { anotacoes: concedidas };
    },

    async "anotacoes.ler"(params) {
      const nota = naoVazio(campos(params), "id");
      return { anotacao: await comando(pluginAnotacaoLer({ id, nota })) };
    },

    async "agentes.listar"(params) {
      const categoria = texto(campos(params), "categoria");
      if (!CATEGORIA.test(categoria)) invalido("categoria");
      return { agentes: (await comando(pluginAgentes({ id, categoria }))).agentes };
    },

    async "ia.conversar"(params) {
      const ia = dono(amb.ia());
      const p = campos(params);
      const agente = texto(p, "agente");
      const mensagem = textoOpcional(p, "mensagem") ?? "";
      const pedido = {
        agente,
        mensagem,
        blocos: lista<Bloco>(p, "blocos"),
        contexto: lista<Bloco>(p, "contexto"),
        historico: lista<Mensagem>(p, "historico"),
        ferramentas: lista<Ferramenta>(p, "ferramentas"),
      };
      const donoAgora = ia.id;
      const canal = await comando(pluginIaAbrir({ id, dono: donoAgora, pedido }));
      ia.liberar(donoAgora, canal);
      return { canal };
    },

    async "ia.parar"(params) {
      const ia = dono(amb.ia());
      const canal = texto(campos(params), "canal");
      await comando(pluginIaParar({ dono: ia.id, canal }));
      return null;
    },
  };
}
