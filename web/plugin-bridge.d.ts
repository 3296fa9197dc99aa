// The bridge "zel-ponte" of ZEL Desktop as a plug-in page calls it: each method's parameters
// and answer. Written from the interface's method table (web/src/plugins/methods.ts); not edited
// by hand. A request is { tipo: "pedido", id, metodo, params } on the port the handshake gives;
// its answer { tipo: "resposta", id, ok: true, valor } or { ..., ok: false, erro: { codigo, mensagem } }.

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };
export type PluginNoteGrant = { id: string; titulo: string; };
export type PluginNote = { id: string; titulo: string; texto: string; atualizadaEm: number; };
export type PluginAiBlock = { rotulo: string; texto: string; };
export type PluginAiCall = { id: string; nome: string; argumentos: string; };
export type PluginAiMessage = { papel: "pessoa"; texto: string; imagens?: string[] } | { papel: "agente"; texto: string; chamadas?: PluginAiCall[] } | { papel: "resultado"; chamada: string; texto: string };
export type PluginAiTool = { nome: string; descricao: string; parametros: JsonValue; };

/** The capabilities every plug-in is granted, as the handshake's "capacidades" lists them. */
export type ZelCapability = "api.v1" | "navegar.v1" | "notificar.v1" | "arquivo.v1" | "link.v1" | "motor.v1" | "dados.v1" | "janela.v1" | "anotacoes.v1" | "ia.v1" | "agentes.v1";

export interface ZelBridgeMethods {
  /** Granted by "api.v1"; calls the command plugin_api. */
  "api": { params: { "metodo": "GET" | "POST" | "PUT" | "PATCH" | "DELETE"; "caminho": string; "corpo"?: JsonValue | null }; answer: { "status": number; "corpo": JsonValue } };
  /** Granted by "navegar.v1"; answered by the page itself. */
  "navegar": { params: { "modulo": string; "id"?: string | null }; answer: null };
  /** Granted by "notificar.v1"; answered by the page itself. */
  "notificar": { params: { "titulo": string; "corpo"?: string | null }; answer: null };
  /** Granted by "arquivo.v1"; calls the command plugin_arquivo_salvar. */
  "arquivo.salvar": { params: { "nome": string; "conteudo": string; "base64"?: boolean | null }; answer: { "salvo": boolean } };
  /** Granted by "link.v1"; calls the command plugin_open_link. */
  "link.abrir": { params: { "url": string }; answer: null };
  /** Granted by "motor.v1"; calls the command plugin_motor_abrir. */
  "motor.abrir": { params: { "sessao"?: string | null; "args"?: string[] | null; "env"?: Record<string, string> | null }; answer: { "canal": string } };
  /** Granted by "motor.v1"; calls the command plugin_motor_enviar. */
  "motor.enviar": { params: { "canal": string; "linha": string }; answer: null };
  /** Granted by "motor.v1"; calls the command plugin_motor_fechar. */
  "motor.fechar": { params: { "canal": string }; answer: null };
  /** Granted by "dados.v1"; calls the command plugin_dados_ler. */
  "dados.ler": { params: { "chave": string }; answer: { "valor": JsonValue | null } };
  /** Granted by "dados.v1"; calls the command plugin_dados_gravar. */
  "dados.gravar": { params: { "chave": string; "valor": JsonValue }; answer: null };
  /** Granted by "dados.v1"; calls the command plugin_dados_apagar. */
  "dados.apagar": { params: { "chave": string }; answer: null };
  /** Granted by "dados.v1"; calls the command plugin_dados_listar. */
  "dados.listar": { params: { "prefixo"?: string | null }; answer: { "chaves": string[] } };
  /** Granted by "anotacoes.v1"; calls the command plugin_anotacao_salvar. */
  "anotacoes.salvar": { params: { "pasta": string[]; "titulo": string; "texto": string; "id"?: string | null }; answer: { "id": string } };
  /** Granted by "anotacoes.v1"; calls the command plugin_anotacoes_conceder. */
  "anotacoes.escolher": { params: { "marcadas"?: string[] | null; "teto"?: number | null }; answer: { "anotacoes": PluginNoteGrant[] } | null };
  /** Granted by "anotacoes.v1"; calls the command plugin_anotacao_ler. */
  "anotacoes.ler": { params: { "id": string }; answer: { "anotacao": PluginNote | null } };
  /** Granted by "ia.v1"; calls the command plugin_ia_abrir. */
  "ia.conversar": { params: { "agente": string; "mensagem"?: string | null; "blocos"?: PluginAiBlock[] | null; "contexto"?: PluginAiBlock[] | null; "historico"?: PluginAiMessage[] | null; "ferramentas"?: PluginAiTool[] | null }; answer: { "canal": string } };
  /** Granted by "ia.v1"; calls the command plugin_ia_parar. */
  "ia.parar": { params: { "canal": string }; answer: null };
  /** Granted by "agentes.v1"; calls the command plugin_agentes. */
  "agentes.listar": { params: { "categoria": string }; answer: { "agentes": JsonValue[] } };
}

export type ZelBridgeMethod = keyof ZelBridgeMethods;
export type ZelBridgeParams<M extends ZelBridgeMethod> = ZelBridgeMethods[M]["params"];
export type ZelBridgeAnswer<M extends ZelBridgeMethod> = ZelBridgeMethods[M]["answer"];
