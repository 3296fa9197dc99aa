// An assistant message: its segments in order, text through the AI Markdown renderer. While an
// answer streams, its text is drawn at most once per display frame, and only its last paragraph
// is parsed again as it grows.
import { memo, useEffect, useMemo, useState } from "react";
import { MarkdownDaIa } from "../ai/MarkdownDaIa";
import { blocos } from "../ai/digitacao";
import { assinar, entradaDe } from "./fluxo";
import { segmentosDaResposta, type Segmento } from "./segmentos";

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

/** How a segment is drawn; `indice` is its place among the answer's segments. */
function DesenhoDoSegmento({ segmento, streaming }: { segmento: Segmento; streaming: boolean; mensagemId?: number; indice: number }) {
  return streaming ? <TextoAoVivo texto={segmento.texto} /> : <MarkdownDaIa text={segmento.texto} />;
}

export function RespostaDoChat({ texto, mensagemId, streaming = false }: { texto: string; mensagemId?: number; streaming?: boolean }) {
  const segmentos = useMemo(() => segmentosDaResposta(texto), [texto]);
  return (
    <div className="flex flex-col gap-2" data-testid="resposta" data-streaming={streaming || undefined}>
      {segmentos.map((s, i) => (
        <DesenhoDoSegmento key={i} segmento={s} streaming={streaming} mensagemId={mensagemId} indice={i} />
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
