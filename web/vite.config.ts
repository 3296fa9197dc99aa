import { fileURLToPath } from "node:url";
import path from "node:path";
import { defineConfig, type Plugin } from "vitest/config";
import react from "@vitejs/plugin-react";
import { hangLimit } from "./src/test/hangLimit";
import { whiteboardAssets } from "./whiteboardAssets";

const srcDir = fileURLToPath(new URL("./src", import.meta.url));

// Interface tests talk to a scripted stand-in of the core instead of the real bridge.
function fakeBridgeInTests(): Plugin {
  const bridge = path.join(srcDir, "lib", "bridge");
  const fake = path.join(srcDir, "test", "fakeBridge.ts");
  return {
    name: "zel-fake-bridge",
    enforce: "pre",
    resolveId(source, importer) {
      if (!importer || !source.startsWith(".")) return null;
      const target = path.resolve(path.dirname(importer), source).replace(/\.ts$/, "");
      return target === bridge ? fake : null;
    },
  };
}

// The core serves these files from memory under a content security policy that
// allows only hashed script files: no inline script, no module preload polyfill.
export default defineConfig(({ mode }) => ({
  base: "/",
  plugins: [react(), whiteboardAssets(), ...(mode === "test" ? [fakeBridgeInTests()] : [])],
  build: {
    outDir: "dist",
    assetsDir: "assets",
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
    chunkSizeWarningLimit: 4096,
  },
  test: {
    globals: true,
    css: false,
    // Interaction tests run many at once on small machines; a slow run is not a failure: the
    // limits only stop a test that hangs (src/test/hangLimit.ts).
    testTimeout: hangLimit(20000),
    hookTimeout: hangLimit(10000),
    // Tests of pure logic (*.test.ts) run without a page; those that render (*.test.tsx) in jsdom.
    projects: [
      {
        extends: true,
        test: { name: "logic", environment: "node", include: ["src/**/*.test.ts"], setupFiles: ["./src/test/setupCommon.ts"] },
      },
      {
        extends: true,
        test: { name: "pages", environment: "jsdom", include: ["src/**/*.test.tsx"], setupFiles: ["./src/test/setup.ts"] },
      },
    ],
  },
}));
