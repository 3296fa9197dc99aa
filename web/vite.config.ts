import { fileURLToPath } from "node:url";
import fs from "node:fs";
import path from "node:path";
import { defineConfig, type Plugin } from "vitest/config";
import react from "@vitejs/plugin-react";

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

// The whiteboard editor's fonts, served from the interface's own files under /excalidraw/ (the
// page policy allows no font from the network). The large CJK fallback face is left out: text
// in those scripts falls back to the system's fonts.
const whiteboardFonts = path.join(path.dirname(fileURLToPath(import.meta.url)), "node_modules/@excalidraw/excalidraw/dist/prod/fonts");
const LEFT_OUT_FONTS = new Set(["Xiaolai"]);

function fontFiles(): string[] {
  if (!fs.existsSync(whiteboardFonts)) return [];
  const out: string[] = [];
  for (const family of fs.readdirSync(whiteboardFonts)) {
    if (LEFT_OUT_FONTS.has(family)) continue;
    const dir = path.join(whiteboardFonts, family);
    if (!fs.statSync(dir).isDirectory()) continue;
    for (const file of fs.readdirSync(dir)) if (file.endsWith(".woff2")) out.push(`${family}/${file}`);
  }
  return out;
}

function whiteboardAssets(): Plugin {
  return {
    name: "zel-whiteboard-fonts",
    generateBundle() {
      for (const file of fontFiles()) {
        this.emitFile({ type: "asset", fileName: `excalidraw/fonts/${file}`, source: fs.readFileSync(path.join(whiteboardFonts, file)) });
      }
    },
    configureServer(server) {
      server.middlewares.use("/excalidraw/fonts/", (req, res, next) => {
        const name = decodeURIComponent((req.url ?? "").split("?")[0]).replace(/^\/+/, "");
        if (!fontFiles().includes(name)) return next();
        res.setHeader("Content-Type", "font/woff2");
        res.end(fs.readFileSync(path.join(whiteboardFonts, name)));
      });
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
    // Interaction tests run many at once on small machines; a slow run is not a failure.
    testTimeout: 20000,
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
