// An assistant message: its segments in order, text through the AI Markdown renderer and note
// proposals as cards. While an answer streams, its text is drawn at most once per display frame,
// and only its last paragraph is parsed again as it grows; its proposals wait in a dashed box
// until the answer is stored.
import { memo, useEffect, useMemo, useState } from "react";
import { AiMarkdown } from "../ai/AiMarkdown";
import { settledBlocks } from "../ai/typing";
import { chatAnswers, type ChatEntry } from "./stream";
import { splitProposals, type Segment } from "./proposals/blocks";
import { PendingProposal, NoteProposal } from "./proposals/NoteProposal";

/** One finished paragraph of a streaming answer, parsed once. */
const SettledBlock = memo(function SettledBlock({ text }: { text: string }) {
  return <AiMarkdown text={text} streaming />;
});

function LiveText({ text }: { text: string }) {
  const parts = useMemo(() => settledBlocks(text), [text]);
  return (
    <div className="flex flex-col" data-testid="texto-ao-vivo">
      {parts.map((part, i) => (
        <SettledBlock key={i} text={part} />
      ))}
    </div>
  );
}

/** How a segment is drawn. A proposal's card is keyed by the stored message and its place among the message's proposals. */
function SegmentView({ segment, streaming, messageId }: { segment: Segment; streaming: boolean; messageId?: number }) {
  switch (segment.kind) {
    case "texto":
      return streaming ? <LiveText text={segment.text} /> : <AiMarkdown text={segment.text} />;
    case "proposta":
      return streaming || messageId === undefined ? (
        <PendingProposal />
      ) : (
        <NoteProposal proposal={segment.proposal} cardKey={`${messageId}:${segment.index}`} />
      );
    case "preparando":
      return <PendingProposal />;
  }
}

export function ChatAnswer({ text, messageId, streaming = false }: { text: string; messageId?: number; streaming?: boolean }) {
  const segments = useMemo(() => splitProposals(text), [text]);
  return (
    <div className="flex flex-col gap-2" data-testid="resposta" data-streaming={streaming || undefined}>
      {segments.map((s, i) => (
        <SegmentView key={i} segment={s} streaming={streaming} messageId={messageId} />
      ))}
    </div>
  );
}

/** The text to draw as streaming: none once the answer failed (its failure shows instead). */
const liveText = (e: ChatEntry) => (e.error === null ? e.partial : "");

/**
 * The chat's streamed text, taken from the stream store once per display frame however many
 * pieces arrived in between.
 */
export function usePartialPerFrame(chatId: string): string {
  const [partial, setPartial] = useState(() => liveText(chatAnswers.entry(chatId)));
  useEffect(() => {
    let frame: number | null = null;
    const take = () => {
      frame = null;
      setPartial(liveText(chatAnswers.entry(chatId)));
    };
    setPartial(liveText(chatAnswers.entry(chatId)));
    const stop = chatAnswers.subscribe(() => {
      if (frame === null) frame = requestAnimationFrame(take);
    });
    return () => {
      stop();
      if (frame !== null) cancelAnimationFrame(frame);
    };
  }, [chatId]);
  return partial;
}
