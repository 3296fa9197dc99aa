import i18next from "i18next";
import { Component, type ErrorInfo, type ReactNode } from "react";

interface State {
  failed: boolean;
}

// Fixed texts for when the texts library itself is what broke.
const FALLBACK = {
  "shell.crashTitle": "Algo quebrou nesta tela",
  "shell.crashBody": "Recarregar costuma resolver. Se voltar, é bug de verdade: os detalhes ficam no log.",
  "shell.reload": "Recarregar",
} as const;

function text(key: keyof typeof FALLBACK): string {
  try {
    const value = i18next.t(key);
    return typeof value === "string" && value !== "" && value !== key ? value : FALLBACK[key];
  } catch {
    return FALLBACK[key];
  }
}

// Catches a view that fails while rendering and offers a reload instead of a blank window.
// What broke goes to the log with its component stack; the person sees no stack trace.
export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { failed: false };

  static getDerivedStateFromError(): Partial<State> {
    return { failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error("[ui] render quebrou:", error, info.componentStack);
  }

  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div role="alert" className="flex h-full w-full items-center justify-center p-8">
        <div className="flex max-w-md flex-col items-center gap-4 text-center">
          <h1 className="font-display text-xl">{text("shell.crashTitle")}</h1>
          <p className="text-sm text-muted-foreground">{text("shell.crashBody")}</p>
          <button type="button" className="btn-primary" onClick={() => window.location.reload()}>
            {text("shell.reload")}
          </button>
        </div>
      </div>
    );
  }
}
