// The declaration plug-in authors get of the bridge (web/plugin-bridge.d.ts), written from the method
// table: each method's parameters and answer, the capability that grants it and the command it
// calls, with the records those name copied from the generated module. The test beside this
// file keeps the shipped file equal to what this writes.
import { BRIDGE, type Method, type Param } from "./methods";

/** The declarations of `names` and of every record they name, from the generated module's text. */
function records(names: Iterable<string>, generated: string): string[] {
  const declared = new Map<string, string>();
  for (const m of generated.matchAll(/^export type (\w+) = .*;$/gm)) declared.set(m[1], m[0]);
  const out: string[] = [];
  const seen = new Set<string>();
  const visit = (name: string) => {
    if (seen.has(name) || !declared.has(name)) return;
    seen.add(name);
    const text = declared.get(name)!;
    for (const inner of namesIn(text.slice(text.indexOf("=")))) visit(inner);
    out.push(text);
  };
  for (const name of names) visit(name);
  return out;
}

function namesIn(type: string): string[] {
  return [...type.matchAll(/\b[A-Z]\w*\b/g)].map((m) => m[0]).filter((n) => n !== "Record");
}

function paramsType(method: Method): string {
  const fields = Object.entries(method.params).map(([name, reader]) => {
    const r = reader as Param<unknown>;
    return `${JSON.stringify(name)}${r.optional ? "?" : ""}: ${r.type}`;
  });
  return fields.length === 0 ? "{}" : `{ ${fields.join("; ")} }`;
}

/** The text of web/plugin-bridge.d.ts; `generated` is the text of web/src/generated/commands.ts. */
export function bridgeDeclaration(generated: string): string {
  const rows: string[] = [];
  const used: string[] = [];
  for (const [capability, methods] of Object.entries(BRIDGE)) {
    for (const [name, method] of Object.entries(methods)) {
      const params = paramsType(method);
      used.push(...namesIn(params), ...namesIn(method.answer));
      const calls = method.command ? `calls the command ${method.command}` : "answered by the page itself";
      rows.push(`  /** Granted by "${capability}"; ${calls}. */`);
      rows.push(`  ${JSON.stringify(name)}: { params: ${params}; answer: ${method.answer} };`);
    }
  }
  const capabilities = Object.keys(BRIDGE).map((c) => JSON.stringify(c)).join(" | ");
  return [
    "// The bridge \"zel-ponte\" of ZEL Desktop as a plug-in page calls it: each method's parameters",
    "// and answer. Written from the interface's method table (web/src/plugins/methods.ts); not edited",
    "// by hand. A request is { tipo: \"pedido\", id, metodo, params } on the port the handshake gives;",
    "// its answer { tipo: \"resposta\", id, ok: true, valor } or { ..., ok: false, erro: { codigo, mensagem } }.",
    "",
    ...records(used, generated),
    "",
    "/** The capabilities every plug-in is granted, as the handshake's \"capacidades\" lists them. */",
    `export type ZelCapability = ${capabilities};`,
    "",
    "export interface ZelBridgeMethods {",
    ...rows,
    "}",
    "",
    "export type ZelBridgeMethod = keyof ZelBridgeMethods;",
    "export type ZelBridgeParams<M extends ZelBridgeMethod> = ZelBridgeMethods[M][\"params\"];",
    "export type ZelBridgeAnswer<M extends ZelBridgeMethod> = ZelBridgeMethods[M][\"answer\"];",
    "",
  ].join("\n");
}
