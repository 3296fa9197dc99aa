import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";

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

// The editor lists a second source for each font face, on a public package host, after ours; the
// page policy blocks it (with a console notice per face): it points at our own files instead.
const NETWORK_FALLBACK = /`https:\/\/esm\.sh\/\$\{\w+\.PKG_NAME\?`\$\{\w+\.PKG_NAME\}@\$\{\w+\.PKG_VERSION\}`:"@excalidraw\/excalidraw"\}\/dist\/prod\/`/g;

export function whiteboardAssets(): Plugin {
  return {
    name: "zel-whiteboard-fonts",
    transform(code, id) {
      if (!id.includes("@excalidraw/excalidraw/dist") || !code.includes("https://esm.sh/")) return null;
      return { code: code.replace(NETWORK_FALLBACK, '(window.location.origin + "/excalidraw/")'), map: null };
    },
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

