// Reading the note proposals out of a chat answer. The AI writes each proposal as a fenced
// block: five backticks and "zel-anotacao", header lines "name: value", a line "---", the
// note's Markdown, and a line of five backticks. The answer becomes a list of segments: its
// text between the blocks, each complete block, and a last segment for a block still arriving.

export const ABERTURA = "`````zel-anotacao";
export const FECHO = "\n`````";

export interface Proposta {
  acao: "criar" | "atualizar";
  /** The note to rewrite (updates); null when the header names none. */
  id: string | null;
  titulo: string;
  /** Folder names from the top down, separated by "/", "›" or ">"; empty for the top. */
  pasta: string;
  conteudo: string;
}

export type Segmento =
  | { tipo: "texto"; texto: string }
  | { tipo: "proposta"; indice: number; proposta: Proposta }
  | { tipo: "preparando" };

// The line that ends the header: "---" at the start of a line, then only spaces or tabs.
const SEPARADOR = /(^|\n)---[ \t]*(?=\r?\n|$)/;

export function lerBloco(corpoCru: string): Proposta {
  const corpo = corpoCru.replace(/^\r?\n/, "");
  const separador = SEPARADOR.exec(corpo);
  let cabecalho = corpo;
  let conteudo = "";
  if (separador) {
    const inicioDaLinha = separador.index + separador[1].length;
    cabecalho = corpo.slice(0, inicioDaLinha);
    conteudo = corpo.slice(separador.index + separador[0].length).replace(/^\r?\n/, "");
  }
  const campos = new Map<string, string>();
  for (const linha of cabecalho.split("\n")) {
    const doisPontos = linha.indexOf(":");
    if (doisPontos < 1) continue;
    campos.set(linha.slice(0, doisPontos).trim().toLowerCase(), linha.slice(doisPontos + 1).trim());
  }
  const acao = (campos.get("acao") ?? "").toLowerCase().startsWith("atual") ? "atualizar" : "criar";
  return {
    acao,
    id: campos.get("id") || null,
    titulo: campos.get("titulo") ?? "",
    pasta: campos.get("pasta") ?? "",
    conteudo,
  };
}

export function separarPropostas(texto: string): Segmento[] {
  const segmentos: Segmento[] = [];
  const textoSeHouver = (pedaco: string) => {
    if (pedaco.trim() !== "") segmentos.push({ tipo: "texto", texto: pedaco });
  };
  let posicao = 0;
  let indice = 0;
  for (;;) {
    const abertura = texto.indexOf(ABERTURA, posicao);
    if (abertura < 0) break;
    textoSeHouver(texto.slice(posicao, abertura));
    const inicioDoCorpo = abertura + ABERTURA.length;
    const fecho = texto.indexOf(FECHO, inicioDoCorpo);
    if (fecho < 0) {
      segmentos.push({ tipo: "preparando" });
      return segmentos;
    }
    segmentos.push({ tipo: "proposta", indice: indice++, proposta: lerBloco(texto.slice(inicioDoCorpo, fecho)) });
    posicao = fecho + FECHO.length;
  }
  textoSeHouver(texto.slice(posicao));
  return segmentos;
}
