// The whole application, as the main window and every other window that is not a floating
// one shows it. Loaded on its own, so the floating windows never load it.
import { AuthProvider } from "../auth/AuthProvider";
import { ThemeProvider } from "../prefs/theme";
import { AppView } from "./AppView";
import { RouterProvider } from "./router";

export function App() {
  return (
    <ThemeProvider>
      <AuthProvider>
        <RouterProvider>
          <AppView />
        </RouterProvider>
      </AuthProvider>
    </ThemeProvider>
  );
}
