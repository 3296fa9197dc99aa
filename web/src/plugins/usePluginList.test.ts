// The plug-in list: asked once per e-mail for the run, kept per e-mail, and the kept copy used
// (only for the same e-mail, only entries that look like plug-ins) when the core has none. The
// manifests: one shared request per plug-in id and url, a failed one asked again.
import { answer, callsOf, fail } from "../test/fakeBridge";
import { readManifest } from "./manifests";
import { loadPlugins } from "./usePluginList";

const DEMO = { id: "demo", namePt: "Demonstração", nameEn: "Demo", url: "https://p.example.com/demo/", position: 1, icon: null };

describe("the plug-in list", () => {
  it("is asked once per e-mail and kept for that e-mail", async () => {
    answer("plugins_list", [DEMO]);
    const [a, b] = await Promise.all([loadPlugins("ana@velmora.com"), loadPlugins("ana@velmora.com")]);
    expect(a).toEqual([DEMO]);
    expect(b).toBe(a);
    expect(callsOf("plugins_list")).toHaveLength(1);
    expect(JSON.parse(localStorage.getItem("zel.plugins")!)).toEqual({ email: "ana@velmora.com", plugins: [DEMO] });
    await loadPlugins("bruno@velmora.com");
    expect(callsOf("plugins_list")).toHaveLength(2);
  });

  it.each([
    ["fails", () => fail("plugins_list", "offline")],
    ["answers null", () => answer("plugins_list", null)],
  ])("falls back to the same e-mail's kept list when the core %s", async (_case, script) => {
    localStorage.setItem(
      "zel.plugins",
      JSON.stringify({ email: "ana@velmora.com", plugins: [DEMO, { id: 5, url: "x" }, { id: "sem-url" }, null] }),
    );
    script();
    expect(await loadPlugins("ana@velmora.com")).toEqual([DEMO]);
    expect(await loadPlugins("bruno@velmora.com")).toEqual([]);
  });
});

describe("manifests", () => {
  it("share one request per id and url, ask again after a failure or on a retry", async () => {
    let fail = true;
    answer("plugin_manifest", (a: Record<string, unknown>) => {
      if (fail) throw "plugin_fora_do_ar";
      return { id: a.id, "ponte": 1, "icone": null, "motor": null };
    });
    await expect(readManifest("demo", DEMO.url)).rejects.toBe("plugin_fora_do_ar");
    fail = false;
    const [a, b] = await Promise.all([readManifest("demo", DEMO.url), readManifest("demo", DEMO.url)]);
    expect(b).toBe(a);
    await readManifest("demo", "https://p.example.com/outra/");
    expect(callsOf("plugin_manifest")).toHaveLength(3);
    await readManifest("demo", DEMO.url, true);
    expect(callsOf("plugin_manifest")).toHaveLength(4);
  });
});
