// Note references: a notebook note by its id, a meeting's notes by "privada:" or
// "compartilhada:" and the meeting id (which may itself hold colons).
import type { Qual } from "../shell/routes";

export type Referencia = { kind: "nota"; noteId: string } | { kind: "reuniao"; meetingId: string; qual: Qual };

export function lerReferencia(id: string): Referencia {
  const doisPontos = id.indexOf(":");
  if (doisPontos >= 0) {
    const antes = id.slice(0, doisPontos);
    if (antes === "privada" || antes === "compartilhada") return { kind: "reuniao", qual: antes, meetingId: id.slice(doisPontos + 1) };
  }
  return { kind: "nota", noteId: id };
}

export function referenciaDeReuniao(qual: Qual, meetingId: string): string {
  return `${qual}:${meetingId}`;
}
