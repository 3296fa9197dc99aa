// An answer cut into the pieces drawn one after another. Every answer is one text piece for
// now; the reader of note proposals splits a proposal block out as a piece of its own.

export type Segmento = { tipo: "texto"; texto: string };

export function segmentosDaResposta(texto: string): Segmento[] {
  return texto === "" ? [] : [{ tipo: "texto", texto }];
}
