// The declaration shipped to plug-in authors is the method table's own: a change to the table
// that is not in web/plugin-bridge.d.ts fails here (`npx vitest run src/plugins/declaration.test.ts -u`
// writes it again).
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { commandNames } from "../generated/commands";
import { bridgeDeclaration } from "./declaration";
import { METHODS } from "./methods";

const generated = readFileSync(fileURLToPath(new URL("../generated/commands.ts", import.meta.url)), "utf8");

describe("the declaration for plug-in authors", () => {
  const text = bridgeDeclaration(generated);

  it("is the shipped file", async () => {
    await expect(text).toMatchFileSnapshot("../../plugin-bridge.d.ts");
  });

  it("calls only commands the core declares", () => {
    for (const [name, method] of Object.entries(METHODS)) {
      if (method.command !== null) expect(commandNames, name).toContain(method.command);
    }
  });

  it("names every method with its parameters, and every record it uses", () => {
    for (const name of Object.keys(METHODS)) expect(text).toContain(`  ${JSON.stringify(name)}: { params: `);
    expect(text).toContain('"chave": string');
    expect(text).toContain('"prefixo"?: string | null');
    for (const record of ["JsonValue", "PluginAiBlock", "PluginAiMessage", "PluginAiTool", "PluginNote", "PluginNoteGrant"])
      expect(text).toMatch(new RegExp(`^export type ${record} = `, "m"));
  });
});
