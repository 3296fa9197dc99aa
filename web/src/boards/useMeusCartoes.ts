// The user's own cards on the boards home: fetched when the home mounts, on focus and on the
// home's refresh; a failure keeps the previous list (an empty one when none came yet).
import { useCallback, useEffect, useRef, useState } from "react";
import { servidor, type MeuCartao } from "./servidor";

export function useMeusCartoes(buscar: () => Promise<MeuCartao[]> = servidor.meusCartoes): {
  cartoes: MeuCartao[] | null;
  recarregar: () => void;
} {
  const [cartoes, setCartoes] = useState<MeuCartao[] | null>(null);
  const vivo = useRef(true);
  const recarregar = useCallback(() => {
    buscar().then(
      (novos) => vivo.current && setCartoes(novos),
      (erro: unknown) => {
        console.warn("[boards] meus cartões não vieram:", erro);
        if (vivo.current) setCartoes((antes) => antes ?? []);
      },
    );
  }, [buscar]);
  useEffect(() => {
    vivo.current = true;
    recarregar();
    window.addEventListener("focus", recarregar);
    return () => {
      vivo.current = false;
      window.removeEventListener("focus", recarregar);
    };
  }, [recarregar]);
  return { cartoes, recarregar };
}
