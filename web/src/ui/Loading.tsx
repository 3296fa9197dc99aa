// What shows while a screen's code is still loading: a small spinner in the middle of the
// space the screen will take.
import { Loader2 } from "lucide-react";

export function Loading() {
  return (
    <div className="flex h-full w-full items-center justify-center" data-testid="carregando-tela">
      <Loader2 className="h-5 w-5 animate-spin text-muted-foreground motion-reduce:animate-none" aria-hidden />
    </div>
  );
}
