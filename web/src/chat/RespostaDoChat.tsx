// An assistant message: its segments in order, text through the AI Markdown renderer and note
// proposals as cards. While an answer streams, its text is drawn at most once per display frame,
// and only its last paragraph is parsed again as it grows; its proposals wait in a dashed box
// until the answer is stored.
import { memo, useEffect, useMemo, useState } from "react";
import { MarkdownDaIa } from "../ai/MarkdownDaIa";
import { blocos } from "../ai/digitacao";
import { assinar, entradaDe } from "./fluxo";
import { separarPropostas, type Segmento } from "./proposals/blocks";
import { PreparandoProposta, PropostaDeAnotacao } from "./proposals/PropostaDeAnotacao";

/** One finished paragraph of a streaming answer, parsed once. */
const Bloco = memo(function Bloco({ texto }: { texto: string }) {
  return <MarkdownDaIa text={texto} streaming />;
});

function TextoAoVivo({ texto }: { texto: string }) {
  const partes = useMemo(() => blocos(texto), [texto]);
  return (
    <div className="flex flex-col" data-testid="texto-ao-vivo">
      {partes.map((parte, i) => (
        <Bloco key={i} texto={parte} />
      ))}
    </div>
  );
}

/** How a segment is drawn. A proposal's card is keyed by the stored message and its place among the message's proposals. */
function DesenhoDoSegmento({ segmento, streaming, mensagemId }: { segmento: Segmento; streaming: boolean; mensagemId?: number }) {
  switch (segmento.tipo) {
    case "texto":
      return streaming ? <TextoAoVivo texto={segmento.texto} /> : <MarkdownDaIa text={segmento.texto} />;
    case "proposta":
      return streaming || mensagemId === undefined ? (
        <PreparandoProposta />
      ) : (
        <PropostaDeAnotacao proposta={segmento.proposta} chave={`${mensagemId}:${segmento.indice}`} />
      );
    case "preparando":
      return <PreparandoProposta />;
  }
}

export function RespostaDoChat({ texto, mensagemId, streaming = false }: { texto: string; mensagemId?: number; streaming?: boolean }) {
  const segmentos = useMemo(() => separarPropostas(texto), [texto]);
  return (
    <div className="flex flex-col gap-2" data-testid="resposta" data-streaming={streaming || undefined}>
      {segmentos.map((s, i) => (
        <DesenhoDoSegmento key={i} segmento={s} streaming={streaming} mensagemId={mensagemId} />
      ))}
    </div>
  );
}

/**
 * The chat's streamed text, taken from the stream store once per display frame however many
 * pieces arrived in between.
 */
export function useParcialPorQuadro(chatId: string): string {
  const [parcial, setParcial] = useState(() => entradaDe(chatId).parcial);
  useEffect(() => {
    let quadro: number | null = null;
    const tomar = () => {
      quadro = null;
      setParcial(entradaDe(chatId).parcial);
    };
    setParcial(entradaDe(chatId).parcial);
    const parar = assinar(() => {
      if (quadro === null) quadro = requestAnimationFrame(tomar);
    });
    return () => {
      parar();
      if (quadro !== null) cancelAnimationFrame(quadro);
    };
  }, [chatId]);
  return parcial;
}
