// Dictation into the composer: the core listens to the microphone and sends the recognised
// turns; the text shown is every turn so far in order. Opening, listening and finishing a
// sentence each show, and a dictation that ends by itself or fails leaves a notice.
import { useCallback, useEffect, useRef, useState } from "react";
import { chatDictationStart, chatDictationStop, type DictationEvent } from "../generated/commands";
import { useEvent } from "../lib/useEvent";

export type EstadoDoDitado = "parado" | "abrindo" | "ouvindo" | "terminando";
export interface AvisoDoDitado {
  tipo: "erro" | "fim";
  codigo: string;
}

/** Where turns without a number are kept, after every numbered one. */
export const BASE_SEM_NUMERO = 1_000_000;

/** The turns heard so far, by key; unnumbered ones take keys after the numbered ones. */
export class Turnos {
  private textos = new Map<number, string>();
  private semNumero = 0;

  /** Stores a turn and answers the text of all of them. */
  ouvir(turn: number | null, texto: string, final: boolean): string {
    this.textos.set(turn ?? BASE_SEM_NUMERO + this.semNumero, texto);
    if (turn === null && final) this.semNumero++;
    return this.texto();
  }

  texto(): string {
    return [...this.textos.entries()]
      .sort((a, b) => a[0] - b[0])
      .map(([, t]) => t.trim())
      .filter((t) => t !== "")
      .join(" ");
  }
}

/** What the box shows while dictating: the text typed before, then what was dictated. */
export function juntarDitado(base: string, texto: string): string {
  if (base.trim() === "") return texto;
  if (texto === "") return base;
  return `${base.trimEnd()} ${texto}`;
}

/** The end of a dictation that leaves a notice: only the known reasons do. */
function avisoDoFim(reason: string): AvisoDoDitado | null {
  return reason === "silencio" || reason === "tempo" ? { tipo: "fim", codigo: reason } : null;
}

export interface DitadoDoChat {
  estado: EstadoDoDitado;
  texto: string;
  aviso: AvisoDoDitado | null;
  nivel: number;
  /** A dictation is under way (anything but "parado"). */
  ativo: boolean;
  comecar: (lang: string) => void;
  parar: () => void;
  limparAviso: () => void;
}

export function useDitado(): DitadoDoChat {
  const [estado, setEstado] = useState<EstadoDoDitado>("parado");
  const [texto, setTexto] = useState("");
  const [aviso, setAviso] = useState<AvisoDoDitado | null>(null);
  const [nivel, setNivel] = useState(0);
  const ativo = useRef(false);
  const turnos = useRef(new Turnos());

  const acabar = useCallback((novo: AvisoDoDitado | null) => {
    ativo.current = false;
    setEstado("parado");
    setNivel(0);
    setAviso(novo);
  }, []);

  const comecar = useCallback(
    (lang: string) => {
      if (ativo.current) return;
      ativo.current = true;
      turnos.current = new Turnos();
      setTexto("");
      setAviso(null);
      setEstado("abrindo");
      chatDictationStart({ lang }).then(
        () => {
          if (ativo.current) setEstado((e) => (e === "abrindo" ? "ouvindo" : e));
        },
        (erro: unknown) => {
          if (!ativo.current) return;
          acabar({ tipo: "erro", codigo: typeof erro === "string" && erro !== "" ? erro : "dictation_failed" });
        },
      );
    },
    [acabar],
  );

  const parar = useCallback(() => {
    if (!ativo.current) return;
    setEstado("terminando");
    setNivel(0);
    chatDictationStop().catch((erro: unknown) => console.warn("[chat] ditado não parou:", erro));
  }, []);

  useEvent("chat:dictation", (e: DictationEvent) => {
    if (!ativo.current) return;
    if (e.kind === "turn") setTexto(turnos.current.ouvir(e.turn, e.text, e.final));
    else if (e.kind === "error") acabar({ tipo: "erro", codigo: e.code });
    else acabar(avisoDoFim(e.reason));
  });
  useEvent("audio:level", (e) => {
    if (ativo.current && e.channel === "mic") setNivel(e.level);
  });

  // Leaving the composer stops a dictation under way.
  useEffect(
    () => () => {
      if (ativo.current) {
        ativo.current = false;
        chatDictationStop().catch((erro: unknown) => console.warn("[chat] ditado não parou:", erro));
      }
    },
    [],
  );

  const limparAviso = useCallback(() => setAviso(null), []);
  return { estado, texto, aviso, nivel, ativo: estado !== "parado", comecar, parar, limparAviso };
}
