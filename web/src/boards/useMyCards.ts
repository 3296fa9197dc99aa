// The user's own cards on the boards home: fetched when the home mounts, on focus and on the
// home's refresh; a failure keeps the previous list (an empty one when none came yet).
import { useCallback, useEffect, useRef, useState } from "react";
import { boardServer, type MyCard } from "./server";

export function useMyCards(fetchCards: () => Promise<MyCard[]> = boardServer.myCards): {
  cards: MyCard[] | null;
  reload: () => void;
} {
  const [cards, setCards] = useState<MyCard[] | null>(null);
  const alive = useRef(true);
  const reload = useCallback(() => {
    fetchCards().then(
      (fresh) => alive.current && setCards(fresh),
      (error: unknown) => {
        console.warn("[boards] meus cartões não vieram:", error);
        if (alive.current) setCards((previous) => previous ?? []);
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
  return { cards, reload };
}
