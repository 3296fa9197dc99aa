import { Component, type ErrorInfo, type ReactNode } from "react";

interface State {
  error: Error | null;
  stack: string;
}

// Catches a view that fails while rendering and shows what broke instead of a blank window.
// The texts are fixed so they show even when the texts library is what broke.
export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null, stack: "" };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error("[ui] render quebrou:", error, info.componentStack);
    this.setState({ stack: info.componentStack ?? "" });
  }

  render() {
    const { error, stack } = this.state;
    if (!error) return this.props.children;
    return (
      <div className="flex h-full w-full items-center justify-center p-8">
        <div className="flex max-w-2xl flex-col items-center gap-4 text-center">
          <h1 className="font-display text-xl">Algo quebrou nesta tela</h1>
          <p className="text-sm text-muted-foreground">
            O erro está abaixo e no log do terminal. Recarregar costuma resolver; se voltar, é bug de verdade.
          </p>
          <pre className="selectable max-h-72 w-full overflow-auto whitespace-pre-wrap rounded-lg border border-border bg-card p-3 text-left text-xs">
            {error.message}
            {stack}
          </pre>
          <button
            type="button"
            className="rounded-lg bg-primary px-4 py-2 text-sm font-medium text-primary-foreground"
            onClick={() => window.location.reload()}
          >
            Recarregar
          </button>
        </div>
      </div>
    );
  }
}
