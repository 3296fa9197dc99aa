// The user's own cards on the boards home: fetched when the home mounts, on focus and on the
// home's refresh; a failure keeps the previous list (an empty one when none came yet) and says
// why until the next success.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorCode } from "../i18n/errors";
import { boardServer, type MyCard } from "./server";

export function useMyCards(fetchCards: () => Promise<MyCard[]> = boardServer.myCards): {
  cards: MyCard[] | null;
  /** The code of the last fetch's failure ("unknown" when it had none), null after a success. */
  error: string | null;
  reload: () => void;
} {
  const [cards, setCards] = useState<MyCard[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const alive = useRef(true);
  const reload = useCallback(() => {
    fetchCards().then(
      (fresh) => {
        if (!alive.current) return;
        setCards(fresh);
        setError(null);
      },
      (failure: unknown) => {
        console.warn("[boards] meus cartões não vieram:", failure);
        if (!alive.current) return;
        setCards((previous) => previous ?? []);
        setError(errorCode(failure) ?? "unknown");
      },
    );
  }, [fetchCards]);
  useEffect(() => {
    alive.current = true;
    reload();
    window.addEventListener("focus", reload);
    return () => {
      alive.current = false;
      window.removeEventListener("focus", reload);
    };
  }, [reload]);
  return { cards, error, reload };
}
