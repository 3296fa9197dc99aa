// The bridge "zel-ponte" of ZEL Desktop as a plug-in page calls it: each method's parameters
// and answer. Written from the interface's method table (web/src/plugins/methods.ts); not edited
// by hand. A request is { tipo: "pedido", id, metodo, params } on the port the handshake gives;
// its answer { tipo: "resposta", id, ok: true, valor } or { ..., ok: false, erro: { codigo, mensagem } },
// where a failed command's own code is the message unless its method says otherwise. Events come as
// { tipo: "evento", evento, dados }.

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };
export type PluginNoteGrant = { id: string; titulo: string; };
export type PluginNote = { id: string; titulo: string; texto: string; atualizadaEm: number; };
export type PluginAiBlock = { rotulo: string; texto: string; };
export type PluginAiCall = { id: string; nome: string; argumentos: string; };
export type PluginAiMessage = { papel: "pessoa"; texto: string; imagens?: string[] } | { papel: "agente"; texto: string; chamadas?: PluginAiCall[] } | { papel: "resultado"; chamada: string; texto: string };
export type PluginAiTool = { nome: string; descricao: string; parametros: JsonValue; };
export type EngineDownloading = { recebido: number; total: number | null; };
export type EngineLine = { canal: string; linha: string; };
export type EngineClosed = { canal: string; codigo: number | null; };
export type PluginAiText = { canal: string; texto: string; };
export type PluginAiDraft = { canal: string; indice: number; nome: string; pedaco: string; };
export type PluginAiResolved = { chamada: string; texto: string; };
export type PluginAiEnd = { canal: string; texto: string; custo: number; chamadas?: PluginAiCall[] | null; resolvidas?: PluginAiResolved[] | null; };
export type PluginAiError = { canal: string; codigo: string; custo?: number | null; };

/** The capabilities every plug-in is granted, as the handshake's "capacidades" lists them. */
export type ZelCapability = "api.v1" | "navegar.v1" | "notificar.v1" | "arquivo.v1" | "link.v1" | "motor.v1" | "dados.v1" | "janela.v1" | "anotacoes.v1" | "ia.v1" | "agentes.v1";

export interface ZelBridgeMethods {
  /** Granted by "api.v1"; calls the command plugin_api, which fails with "parametro_invalido", "resposta_invalida", "metodo_invalido", "sync_offline". */
  "api": { params: { "metodo": "GET" | "POST" | "PUT" | "PATCH" | "DELETE"; "caminho": string; "corpo"?: JsonValue | null }; answer: { "status": number; "corpo": JsonValue }; codes: "parametro_invalido" | "offline" | "interno" };
  /** Granted by "navegar.v1"; answered by the page itself. */
  "navegar": { params: { "modulo": string; "id"?: string | null }; answer: null; codes: "parametro_invalido" | "interno" };
  /** Granted by "notificar.v1"; answered by the page itself. */
  "notificar": { params: { "titulo": string; "corpo"?: string | null }; answer: null; codes: "parametro_invalido" | "interno" };
  /** Granted by "arquivo.v1"; calls the command plugin_arquivo_salvar, which fails with "parametro_invalido", "interno". */
  "arquivo.salvar": { params: { "nome": string; "conteudo": string; "base64"?: boolean | null }; answer: { "salvo": boolean }; codes: "parametro_invalido" | "sem_permissao" | "interno" };
  /** Granted by "link.v1"; calls the command plugin_open_link, which fails with "parametro_invalido", "interno"; a failure's message is the bridge code alone. */
  "link.abrir": { params: { "url": string }; answer: null; codes: "parametro_invalido" | "interno" };
  /** Granted by "motor.v1"; calls the command plugin_motor_abrir, which fails with "parametro_invalido", "canal_fechado", "plugin_url_invalida", "plugin_fora_do_ar", "manifesto_invalido", "manifesto_de_outro", "motor_indisponivel", "motor_assinatura", "offline", "sem_permissao", "interno". */
  "motor.abrir": { params: { "sessao"?: string | null; "args"?: string[] | null; "env"?: Record<string, string> | null }; answer: { "canal": string }; codes: "parametro_invalido" | "sem_permissao" | "canal_fechado" | "motor_indisponivel" | "motor_assinatura" | "offline" | "interno" };
  /** Granted by "motor.v1"; calls the command plugin_motor_enviar, which fails with "parametro_invalido", "canal_fechado". */
  "motor.enviar": { params: { "canal": string; "linha": string }; answer: null; codes: "parametro_invalido" | "canal_fechado" | "interno" };
  /** Granted by "motor.v1"; calls the command plugin_motor_fechar, which fails with "canal_fechado". */
  "motor.fechar": { params: { "canal": string }; answer: null; codes: "parametro_invalido" | "canal_fechado" | "interno" };
  /** Granted by "dados.v1"; calls the command plugin_dados_ler, which fails with "parametro_invalido", "interno". */
  "dados.ler": { params: { "chave": string }; answer: { "valor": JsonValue | null }; codes: "parametro_invalido" | "interno" };
  /** Granted by "dados.v1"; calls the command plugin_dados_gravar, which fails with "parametro_invalido", "sem_espaco", "interno". */
  "dados.gravar": { params: { "chave": string; "valor": JsonValue }; answer: null; codes: "parametro_invalido" | "sem_espaco" | "interno" };
  /** Granted by "dados.v1"; calls the command plugin_dados_apagar, which fails with "parametro_invalido", "interno". */
  "dados.apagar": { params: { "chave": string }; answer: null; codes: "parametro_invalido" | "interno" };
  /** Granted by "dados.v1"; calls the command plugin_dados_listar, which fails with "parametro_invalido", "interno". */
  "dados.listar": { params: { "prefixo"?: string | null }; answer: { "chaves": string[] }; codes: "parametro_invalido" | "interno" };
  /** Granted by "anotacoes.v1"; calls the command plugin_anotacao_salvar, which fails with "parametro_invalido", "interno". */
  "anotacoes.salvar": { params: { "pasta": string[]; "titulo": string; "texto": string; "id"?: string | null }; answer: { "id": string }; codes: "parametro_invalido" | "interno" };
  /** Granted by "anotacoes.v1"; calls the command plugin_anotacoes_conceder, which fails with "parametro_invalido", "interno". */
  "anotacoes.escolher": { params: { "marcadas"?: string[] | null; "teto"?: number | null }; answer: { "anotacoes": PluginNoteGrant[] } | null; codes: "parametro_invalido" | "sem_permissao" | "interno" };
  /** Granted by "anotacoes.v1"; calls the command plugin_anotacao_ler, which fails with "parametro_invalido", "interno". */
  "anotacoes.ler": { params: { "id": string }; answer: { "anotacao": PluginNote | null }; codes: "parametro_invalido" | "interno" };
  /** Granted by "ia.v1"; calls the command plugin_ia_abrir, which fails with "parametro_invalido", "interno". */
  "ia.conversar": { params: { "agente": string; "mensagem"?: string | null; "blocos"?: PluginAiBlock[] | null; "contexto"?: PluginAiBlock[] | null; "historico"?: PluginAiMessage[] | null; "ferramentas"?: PluginAiTool[] | null }; answer: { "canal": string }; codes: "parametro_invalido" | "canal_fechado" | "interno" };
  /** Granted by "ia.v1"; calls the command plugin_ia_parar. */
  "ia.parar": { params: { "canal": string }; answer: null; codes: "parametro_invalido" | "canal_fechado" | "interno" };
  /** Granted by "agentes.v1"; calls the command plugin_agentes, which fails with "parametro_invalido", "metodo_invalido", "sync_offline". */
  "agentes.listar": { params: { "categoria": string }; answer: { "agentes": JsonValue[] }; codes: "parametro_invalido" | "offline" | "interno" };
}

export type ZelBridgeMethod = keyof ZelBridgeMethods;
export type ZelBridgeParams<M extends ZelBridgeMethod> = ZelBridgeMethods[M]["params"];
export type ZelBridgeAnswer<M extends ZelBridgeMethod> = ZelBridgeMethods[M]["answer"];
/** The codes of a failed answer to the method; a method whose capability is not granted answers "sem_capacidade". */
export type ZelBridgeCode<M extends ZelBridgeMethod> = ZelBridgeMethods[M]["codes"];
export type ZelBridgeError<M extends ZelBridgeMethod> = { codigo: ZelBridgeCode<M>; mensagem: string };

/** The events a page hears, { tipo: "evento", evento, dados }: each event's name and data. */
export interface ZelBridgeEvents {
  /** Sent to every page. */
  "tema": string;
  /** Sent to every page. */
  "idioma": "pt" | "en";
  /** Granted by "motor.v1". */
  "motor.baixando": EngineDownloading;
  /** Granted by "motor.v1". */
  "motor.linha": EngineLine;
  /** Granted by "motor.v1". */
  "motor.fechou": EngineClosed;
  /** Granted by "janela.v1". */
  "janela": { "maximizada": boolean };
  /** Granted by "ia.v1". */
  "ia.texto": PluginAiText;
  /** Granted by "ia.v1". */
  "ia.rascunho": PluginAiDraft;
  /** Granted by "ia.v1". */
  "ia.fim": PluginAiEnd;
  /** Granted by "ia.v1". */
  "ia.erro": PluginAiError;
}

export type ZelBridgeEvent = keyof ZelBridgeEvents;
export type ZelBridgeEventData<E extends ZelBridgeEvent> = ZelBridgeEvents[E];

/** The events each capability brings (the others reach every page). */
export interface ZelCapabilityEvents {
  "motor.v1": "motor.baixando" | "motor.linha" | "motor.fechou";
  "janela.v1": "janela";
  "ia.v1": "ia.texto" | "ia.rascunho" | "ia.fim" | "ia.erro";
}
