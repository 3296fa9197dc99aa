// The declaration plug-in authors get of the bridge (web/plugin-bridge.d.ts), written from the method
// table: each method's parameters, answer and codes, the capability that grants it and the command
// it calls (named by the generated function the row holds), the events of every capability, with
// the records those name copied from the generated module. The test beside this file keeps the
// shipped file equal to what this writes.
import * as commands from "../generated/commands";
import { BRIDGE, EVENTS, answerCodes, type EventRow, type Method, type Param } from "./methods";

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

/** The command a generated function calls: the name it is exported under, then the command its body invokes. */
export function commandOf(call: unknown, generated: string): string {
  const name = Object.entries(commands).find(([, value]) => value === call)?.[0];
  if (name === undefined) throw new Error("a method calls a function the generated module does not export");
  const body = new RegExp(`^export function ${name}\\(.*\\n  return invoke\\("(\\w+)"`, "m").exec(generated);
  if (!body) throw new Error(`${name} invokes no command`);
  return body[1];
}

/** Each event a capability's row sends, with its data's type. */
export function rowEvents(row: EventRow, generated: string): [string, string][] {
  const events = Object.entries(row.named ?? {});
  if (row.notice) {
    const declared = new RegExp(`^export type ${row.notice} = (.*);$`, "m").exec(generated);
    if (!declared) throw new Error(`the generated module declares no ${row.notice}`);
    for (const m of declared[1].matchAll(/evento: ("[^"]+"); dados: (\w+)/g)) events.push([JSON.parse(m[1]) as string, m[2]]);
  }
  return events;
}

const union = (texts: readonly string[]) => (texts.length === 0 ? "never" : texts.map((t) => JSON.stringify(t)).join(" | "));

/** The text of web/plugin-bridge.d.ts; `generated` is the text of web/src/generated/commands.ts. */
export function bridgeDeclaration(generated: string): string {
  const rows: string[] = [];
  const used: string[] = [];
  for (const [capability, methods] of Object.entries(BRIDGE)) {
    for (const [name, method] of Object.entries(methods)) {
      const params = paramsType(method);
      used.push(...namesIn(params), ...namesIn(method.answer));
      const calls = method.calls ? `calls the command ${commandOf(method.calls, generated)}` : "answered by the page itself";
      const fails = method.fails.length > 0 ? `, which fails with ${method.fails.map((c) => JSON.stringify(c)).join(", ")}` : "";
      const message = method.calls && method.codeAsMessage === false ? "; a failure's message is the bridge code alone" : "";
      rows.push(`  /** Granted by "${capability}"; ${calls}${fails}${message}. */`);
      rows.push(`  ${JSON.stringify(name)}: { params: ${params}; answer: ${method.answer}; codes: ${union(answerCodes(method))} };`);
    }
  }
  const events: string[] = [];
  const byCapability: string[] = [];
  for (const [capability, row] of Object.entries(EVENTS)) {
    const sent = rowEvents(row, generated);
    for (const [name, data] of sent) {
      used.push(...namesIn(data));
      events.push(`  /** ${capability ? `Granted by "${capability}"` : "Sent to every page"}. */`);
      events.push(`  ${JSON.stringify(name)}: ${data};`);
    }
    if (capability) byCapability.push(`  ${JSON.stringify(capability)}: ${union(sent.map(([name]) => name))};`);
  }
  const capabilities = Object.keys(BRIDGE).map((c) => JSON.stringify(c)).join(" | ");
  return [
    "// The bridge \"zel-ponte\" of ZEL Desktop as a plug-in page calls it: each method's parameters",
    "// and answer. Written from the interface's method table (web/src/plugins/methods.ts); not edited",
    "// by hand. A request is { tipo: \"pedido\", id, metodo, params } on the port the handshake gives;",
    "// its answer { tipo: \"resposta\", id, ok: true, valor } or { ..., ok: false, erro: { codigo, mensagem } },",
    "// where a failed command's own code is the message unless its method says otherwise. Events come as",
    "// { tipo: \"evento\", evento, dados }.",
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
    "/** The codes of a failed answer to the method; a method whose capability is not granted answers \"sem_capacidade\". */",
    "export type ZelBridgeCode<M extends ZelBridgeMethod> = ZelBridgeMethods[M][\"codes\"];",
    "export type ZelBridgeError<M extends ZelBridgeMethod> = { codigo: ZelBridgeCode<M>; mensagem: string };",
    "",
    "/** The events a page hears, { tipo: \"evento\", evento, dados }: each event's name and data. */",
    "export interface ZelBridgeEvents {",
    ...events,
    "}",
    "",
    "export type ZelBridgeEvent = keyof ZelBridgeEvents;",
    "export type ZelBridgeEventData<E extends ZelBridgeEvent> = ZelBridgeEvents[E];",
    "",
    "/** The events each capability brings (the others reach every page). */",
    "export interface ZelCapabilityEvents {",
    ...byCapability,
    "}",
    "",
  ].join("\n");
}
