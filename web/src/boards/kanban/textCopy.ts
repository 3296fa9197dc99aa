// The plain-text copy of a kanban, one line per element: what notes keep and the AI reads.
import type { Kanban } from "./document";
import { valoresDasPropriedades } from "./propertyValues";

const umaLinha = (texto: string) => texto.replace(/\s*[\r\n]+\s*/g, " ").trim();

export function copiaEmTexto(kanban: Kanban): string {
  const etiquetas = new Map(kanban.listaDeEtiquetas().map((e) => [e.id, e.nome || e.cor]));
  const linhas: string[] = [];
  for (const raia of kanban.raias()) {
    linhas.push(`## ${raia.titulo}`);
    for (const { id } of raia.cartoes) {
      const c = kanban.cartao(id);
      if (!c) continue;
      const detalhes: string[] = [];
      const nomes = c.etiquetas.flatMap((e) => (etiquetas.has(e) ? [etiquetas.get(e)!] : []));
      if (nomes.length > 0) detalhes.push(`etiquetas: ${nomes.join(", ")}`);
      if (c.responsaveis.length > 0) detalhes.push(`responsáveis: ${c.responsaveis.join(", ")}`);
      if (c.prazo) detalhes.push(`prazo: ${c.prazo}`);
      for (const p of valoresDasPropriedades(kanban, id)) detalhes.push(`${p.nome}: ${umaLinha(p.valores.join(", "))}`);
      linhas.push(`- [${c.feito ? "x" : " "}] ${c.texto}${detalhes.length > 0 ? ` (${detalhes.join("; ")})` : ""}`);
      if (c.temDescricao) for (const l of c.descricao.split("\n")) linhas.push(`  ${l}`);
      for (const i of c.checklist) linhas.push(`  - [${i.feito ? "x" : " "}] ${i.texto}`);
      if (c.anexos.length > 0) linhas.push(`  anexos: ${c.anexos.map((a) => a.nome).join(", ")}`);
      for (const m of c.comentarios) linhas.push(`  > ${m.nome || m.autor}: ${umaLinha(m.texto)}`);
    }
  }
  return linhas.join("\n");
}
