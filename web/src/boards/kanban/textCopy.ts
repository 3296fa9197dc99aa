// The plain-text copy of a kanban, one line per element: what notes keep and the AI reads.
import type { Kanban } from "./document";
import { propertyValues } from "./propertyValues";

const oneLine = (text: string) => text.replace(/\s*[\r\n]+\s*/g, " ").trim();

export function textCopy(kanban: Kanban): string {
  const labels = new Map(kanban.labelList().map((e) => [e.id, e.name || e.color]));
  const lines: string[] = [];
  for (const lane of kanban.lanes()) {
    lines.push(`## ${lane.title}`);
    for (const { id } of lane.cards) {
      const c = kanban.card(id);
      if (!c) continue;
      const details: string[] = [];
      const names = c.labels.flatMap((e) => (labels.has(e) ? [labels.get(e)!] : []));
      if (names.length > 0) details.push(`etiquetas: ${names.join(", ")}`);
      if (c.assignees.length > 0) details.push(`responsáveis: ${c.assignees.join(", ")}`);
      if (c.due) details.push(`prazo: ${c.due}`);
      for (const p of propertyValues(kanban, id)) details.push(`${p.name}: ${oneLine(p.values.join(", "))}`);
      lines.push(`- [${c.done ? "x" : " "}] ${c.title}${details.length > 0 ? ` (${details.join("; ")})` : ""}`);
      if (c.hasDescription) for (const l of c.description.split("\n")) lines.push(`  ${l}`);
      for (const i of c.checklist) lines.push(`  - [${i.done ? "x" : " "}] ${i.text}`);
      if (c.attachments.length > 0) lines.push(`  anexos: ${c.attachments.map((a) => a.name).join(", ")}`);
      for (const m of c.comments) lines.push(`  > ${m.name || m.author}: ${oneLine(m.text)}`);
    }
  }
  return lines.join("\n");
}
