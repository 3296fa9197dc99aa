// What each window shows, decided by its label.
import { MotionConfig } from "framer-motion";
import { StrictMode, type ReactElement } from "react";
import { createRoot, type Root } from "react-dom/client";
import { AuthProvider } from "./auth/AuthProvider";
import { BuddyPage, CopilotToastsPage, InvitePage } from "./overlay/OverlayPages";
import { setupLanguage } from "./prefs/language";
import { loadTextSize } from "./prefs/textSize";
import { prebootTheme, ThemeProvider } from "./prefs/theme";
import { AppView } from "./shell/AppView";
import { installDragRegions } from "./shell/dragRegions";
import { ErrorBoundary } from "./shell/ErrorBoundary";
import { RouterProvider } from "./shell/router";
import { installScrollMarker } from "./shell/scrollMarker";

const OVERLAYS: Record<string, () => ReactElement> = {
  "copilot-toasts": () => <CopilotToastsPage />,
  invite: () => <InvitePage />,
  buddy: () => <BuddyPage />,
};

export function isOverlayLabel(label: string): boolean {
  return Object.prototype.hasOwnProperty.call(OVERLAYS, label);
}

/** The tree a window renders: an overlay page, or the whole application. */
export function windowView(label: string): ReactElement {
  const overlay = OVERLAYS[label];
  if (overlay) return <ErrorBoundary>{overlay()}</ErrorBoundary>;
  return (
    <ErrorBoundary>
      <MotionConfig reducedMotion="user">
        <ThemeProvider>
          <AuthProvider>
            <RouterProvider>
              <AppView />
            </RouterProvider>
          </AuthProvider>
        </ThemeProvider>
      </MotionConfig>
    </ErrorBoundary>
  );
}

export function boot(label: string): Root {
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
  const app = createRoot(root);
  app.render(<StrictMode>{windowView(label)}</StrictMode>);
  return app;
}
