// What each window shows, decided by its label. Each window loads only its own page's code:
// the floating windows their small page, every other window the application.
import { StrictMode, type ComponentType, type ReactElement } from "react";
import { createRoot, type Root } from "react-dom/client";
import { setupLanguage } from "./prefs/language";
import { loadTextSize } from "./prefs/textSize";
import { prebootTheme } from "./prefs/theme";
import { installDragRegions } from "./shell/dragRegions";
import { ErrorBoundary } from "./shell/ErrorBoundary";
import { installScrollMarker } from "./shell/scrollMarker";

const OVERLAYS: Record<string, () => Promise<ComponentType>> = {
  "copilot-toasts": () => import("./overlay/TipsColumn").then((m) => m.TipsColumn),
  invite: () => import("./overlay/InvitePage").then((m) => m.InvitePage),
  buddy: () => import("./overlay/MascotPage").then((m) => m.MascotPage),
};

export function isOverlayLabel(label: string): boolean {
  return Object.prototype.hasOwnProperty.call(OVERLAYS, label);
}

/** The tree a window renders, once its code has loaded: an overlay page, or the whole application. */
export async function windowView(label: string): Promise<ReactElement> {
  if (isOverlayLabel(label)) {
    const Page = await OVERLAYS[label]();
    return (
      <ErrorBoundary>
        <Page />
      </ErrorBoundary>
    );
  }
  const { App } = await import("./shell/App");
  return (
    <ErrorBoundary>
      <App />
    </ErrorBoundary>
  );
}

export async function boot(label: string): Promise<Root> {
  prebootTheme();
  setupLanguage();
  loadTextSize();
  const root = document.getElementById("root");
  if (!root) throw new Error("#root não existe no index.html");
  if (isOverlayLabel(label)) {
    document.documentElement.classList.add("zel-overlay");
  } else {
    installScrollMarker();
  }
  installDragRegions();
  const view = await windowView(label);
  const app = createRoot(root);
  app.render(<StrictMode>{view}</StrictMode>);
  return app;
}
