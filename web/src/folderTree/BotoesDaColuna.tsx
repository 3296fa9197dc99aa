// The column's two buttons: a new item (a menu of kinds when the module has several) and a new
// folder. The new button shows its text only when the column is at least 19 rem wide.
import { FolderPlus, Plus } from "lucide-react";
import { useLayoutEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { HoverCard } from "../ui/HoverCard";
import { MenuContent, MenuItem, MenuRoot, MenuTrigger } from "../ui/Menu";
import type { TipoDeItem } from "./ArvoreDePastas";

/** The width from which the new button shows its text. */
export const LARGURA_DO_TEXTO_REM = 19;

function useLarguraDaColuna(elemento: React.RefObject<HTMLElement | null>): number {
  const [largura, setLargura] = useState(0);
  useLayoutEffect(() => {
    const coluna = elemento.current?.closest("[data-testid=coluna-lateral]") ?? elemento.current?.parentElement;
    if (!coluna) return;
    const medir = () => setLargura(coluna.getBoundingClientRect().width);
    medir();
    const observador = new ResizeObserver(medir);
    observador.observe(coluna);
    return () => observador.disconnect();
  }, [elemento]);
  return largura;
}

export function BotoesDaColuna({
  ns,
  tipos,
  onNovo,
  onNovaPasta,
}: {
  ns: string;
  tipos?: readonly TipoDeItem[];
  onNovo: (tipo?: string) => void;
  onNovaPasta: () => void;
}) {
  const { t } = useTranslation();
  const aqui = useRef<HTMLSpanElement>(null);
  const largura = useLarguraDaColuna(aqui);
  const rem = parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;
  const comTexto = largura >= LARGURA_DO_TEXTO_REM * rem;
  const botaoNovo = (
    <button
      type="button"
      data-testid="coluna-novo"
      aria-label={t(`${ns}.new`)}
      onClick={tipos && tipos.length > 0 ? undefined : () => onNovo()}
      className="flex h-8 items-center gap-1 rounded-md bg-primary px-2 text-sm font-medium text-primary-foreground hover:bg-primary/90 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
    >
      <Plus className="h-4 w-4" aria-hidden />
      {comTexto && <span data-testid="texto-do-novo">{t(`${ns}.new`)}</span>}
    </button>
  );
  return (
    <span ref={aqui} className="flex items-center gap-1">
      {tipos && tipos.length > 0 ? (
        <MenuRoot>
          <HoverCard title={t(`${ns}.new`)} description={t(`${ns}.newHint`)}>
            <MenuTrigger asChild>{botaoNovo}</MenuTrigger>
          </HoverCard>
          <MenuContent align="end">
            {tipos.map((k) => (
              <MenuItem key={k.id} icon={<k.icone className="h-4 w-4" aria-hidden />} onSelect={() => onNovo(k.id)}>
                {k.rotulo}
              </MenuItem>
            ))}
          </MenuContent>
        </MenuRoot>
      ) : (
        <HoverCard title={t(`${ns}.new`)} description={t(`${ns}.newHint`)}>
          {botaoNovo}
        </HoverCard>
      )}
      <HoverCard title={t(`${ns}.newFolder`)} description={t(`${ns}.newFolderHint`)}>
        <button
          type="button"
          data-testid="coluna-nova-pasta"
          aria-label={t(`${ns}.newFolder`)}
          onClick={onNovaPasta}
          className="flex h-8 w-8 items-center justify-center rounded-md border border-border text-muted-foreground hover:bg-accent hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
        >
          <FolderPlus className="h-4 w-4" aria-hidden />
        </button>
      </HoverCard>
    </span>
  );
}
