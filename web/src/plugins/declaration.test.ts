// The declaration shipped to plug-in authors is the method table's own: a change to the table
// that is not in web/plugin-bridge.d.ts fails here (`npx vitest run src/plugins/declaration.test.ts -u`
// writes it again).
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { ZelBridgeCode, ZelBridgeEventData, ZelCapabilityEvents } from "../../plugin-bridge";
import { commandNames } from "../generated/commands";
import { bridgeDeclaration, commandOf, rowEvents } from "./declaration";
import { EVENTS, METHODS } from "./methods";

const generated = readFileSync(fileURLToPath(new URL("../generated/commands.ts", import.meta.url)), "utf8");

describe("the declaration for plug-in authors", () => {
  const text = bridgeDeclaration(generated);

  it("is the shipped file", async () => {
    await expect(text).toMatchFileSnapshot("../../plugin-bridge.d.ts");
  });

  it("is a declaration a page compiles against (the type check reads the shipped file)", () => {
    const code: ZelBridgeCode<"dados.gravar"> = "sem_espaco";
    const line: ZelBridgeEventData<"motor.linha"> = { canal: "c", linha: "l" };
    const ended: ZelCapabilityEvents["ia.v1"] = "ia.fim";
    expect([code, line.linha, ended]).toEqual(["sem_espaco", "l", "ia.fim"]);
  });

  it("names each row's command after the generated function it calls", () => {
    for (const [name, method] of Object.entries(METHODS)) {
      if (method.calls !== null) expect(commandNames, name).toContain(commandOf(method.calls, generated));
    }
    expect(commandOf(METHODS["dados.ler"].calls, generated)).toBe("plugin_dados_ler");
    expect(commandOf(METHODS["link.abrir"].calls, generated)).toBe("plugin_open_link");
    expect(() => commandOf(() => Promise.resolve(null), generated)).toThrow(/does not export/);
  });

  it("gives each method the codes a page can get from it", () => {
    const codes = (name: string) => new RegExp(`^  ${JSON.stringify(name).replace(/\./g, "\\.")}: .*; codes: (.*) };$`, "m").exec(text)?.[1];
    expect.soft(codes("navegar")).toBe('"parametro_invalido" | "interno"');
    expect.soft(codes("dados.gravar")).toBe('"parametro_invalido" | "sem_espaco" | "interno"');
    expect.soft(codes("arquivo.salvar")).toBe('"parametro_invalido" | "sem_permissao" | "interno"');
    expect.soft(codes("motor.abrir")).toBe(
      '"parametro_invalido" | "sem_permissao" | "canal_fechado" | "motor_indisponivel" | "motor_assinatura" | "offline" | "interno"',
    );
    expect.soft(codes("ia.parar")).toBe('"parametro_invalido" | "canal_fechado" | "interno"');
    expect.soft(codes("api")).toBe('"parametro_invalido" | "offline" | "interno"');
  });

  it("lists the events of every page and of each capability, the core's under their own names", () => {
    const names = Object.fromEntries(Object.entries(EVENTS).map(([capability, row]) => [capability, rowEvents(row, generated).map(([e]) => e)]));
    expect(names).toEqual({
      "": ["tema", "idioma"],
      "motor.v1": ["motor.baixando", "motor.linha", "motor.fechou"],
      "janela.v1": ["janela"],
      "ia.v1": ["ia.texto", "ia.rascunho", "ia.fim", "ia.erro"],
    });
    expect(text).toContain('  "motor.linha": EngineLine;');
    expect(text).toContain('  "ia.v1": "ia.texto" | "ia.rascunho" | "ia.fim" | "ia.erro";');
    expect(text).toMatch(/^export type PluginAiEnd = /m);
    expect(() => rowEvents({ notice: "Missing" as "PluginAiNotice" }, generated)).toThrow(/declares no Missing/);
  });

  it("names every method with its parameters, and every record it uses", () => {
    for (const name of Object.keys(METHODS)) expect(text).toContain(`  ${JSON.stringify(name)}: { params: `);
    expect(text).toContain('"chave": string');
    expect(text).toContain('"prefixo"?: string | null');
    for (const record of ["JsonValue", "PluginAiBlock", "PluginAiMessage", "PluginAiTool", "PluginNote", "PluginNoteGrant"])
      expect(text).toMatch(new RegExp(`^export type ${record} = `, "m"));
  });
});
