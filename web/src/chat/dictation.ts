// Dictation into the composer: the core listens to the microphone and sends the recognised
// turns; the text shown is every turn so far in order. Opening, listening and finishing a
// sentence each show, and a dictation that ends by itself or fails leaves a notice.
import { useCallback, useEffect, useRef, useState } from "react";
import { chatDictationStart, chatDictationStop, type DictationEvent } from "../generated/commands";
import { useEvent } from "../lib/useEvent";

export type DictationState = "parado" | "abrindo" | "ouvindo" | "terminando";
export interface DictationNotice {
  kind: "erro" | "fim";
  code: string;
}

/** Where turns without a number are kept, after every numbered one. */
export const UNNUMBERED_BASE = 1_000_000;

/** The turns heard so far, by key; unnumbered ones take keys after the numbered ones. */
export class Turns {
  private texts = new Map<number, string>();
  private unnumbered = 0;

  /** Stores a turn and answers the text of all of them. */
  add(turn: number | null, text: string, final: boolean): string {
    this.texts.set(turn ?? UNNUMBERED_BASE + this.unnumbered, text);
    if (turn === null && final) this.unnumbered++;
    return this.text();
  }

  text(): string {
    return [...this.texts.entries()]
      .sort((a, b) => a[0] - b[0])
      .map(([, t]) => t.trim())
      .filter((t) => t !== "")
      .join(" ");
  }
}

/** What the box shows while dictating: the text typed before, then what was dictated. */
export function joinDictation(base: string, text: string): string {
  if (base.trim() === "") return text;
  if (text === "") return base;
  return `${base.trimEnd()} ${text}`;
}

/** The end of a dictation that leaves a notice: only the known reasons do. */
function endNotice(reason: string): DictationNotice | null {
  return reason === "silencio" || reason === "tempo" ? { kind: "fim", code: reason } : null;
}

export interface ChatDictation {
  state: DictationState;
  text: string;
  notice: DictationNotice | null;
  level: number;
  /** A dictation is under way (anything but "parado"). */
  active: boolean;
  start: (lang: string) => void;
  stop: () => void;
  clearNotice: () => void;
}

export function useDictation(): ChatDictation {
  const [state, setState] = useState<DictationState>("parado");
  const [text, setText] = useState("");
  const [notice, setNotice] = useState<DictationNotice | null>(null);
  const [level, setLevel] = useState(0);
  const active = useRef(false);
  const turns = useRef(new Turns());

  const finish = useCallback((next: DictationNotice | null) => {
    active.current = false;
    setState("parado");
    setLevel(0);
    setNotice(next);
  }, []);

  const start = useCallback(
    (lang: string) => {
      if (active.current) return;
      active.current = true;
      turns.current = new Turns();
      setText("");
      setNotice(null);
      setState("abrindo");
      chatDictationStart({ lang }).then(
        () => {
          if (active.current) setState((e) => (e === "abrindo" ? "ouvindo" : e));
        },
        (error: unknown) => {
          if (!active.current) return;
          finish({ kind: "erro", code: typeof error === "string" && error !== "" ? error : "dictation_failed" });
        },
      );
    },
    [finish],
  );

  const stop = useCallback(() => {
    if (!active.current) return;
    setState("terminando");
    setLevel(0);
    chatDictationStop().catch((error: unknown) => console.warn("[chat] ditado não parou:", error));
  }, []);

  useEvent("chat:dictation", (e: DictationEvent) => {
    if (!active.current) return;
    if (e.kind === "turn") setText(turns.current.add(e.turn, e.text, e.final));
    else if (e.kind === "error") finish({ kind: "erro", code: e.code });
    else finish(endNotice(e.reason));
  });
  useEvent("audio:level", (e) => {
    if (active.current && e.channel === "mic") setLevel(e.level);
  });

  // Leaving the composer stops a dictation under way.
  useEffect(
    () => () => {
      if (active.current) {
        active.current = false;
        chatDictationStop().catch((error: unknown) => console.warn("[chat] ditado não parou:", error));
      }
    },
    [],
  );

  const clearNotice = useCallback(() => setNotice(null), []);
  return { state, text, notice, level, active: state !== "parado", start, stop, clearNotice };
}
