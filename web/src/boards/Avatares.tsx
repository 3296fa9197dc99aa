// A shared board's people: up to 3 avatars of the others and "+N"; hovering (or focusing) lists
// up to 8 of them with the owner marked and a count of the rest.
import * as Tooltip from "@radix-ui/react-tooltip";
import { useTranslation } from "react-i18next";
import { mesmoEmail, nomeDoMembro, type Board, type Membro } from "./servidor";
import { outrosMembros } from "./coluna";

export const AVATARES = 3;
export const NA_LISTA = 8;

/** The initials of a name (or of an e-mail's local part). */
export function iniciais(m: Membro): string {
  const base = m.name?.trim() || m.email.split("@")[0];
  const partes = base.split(/[\s._-]+/).filter(Boolean);
  const letras = partes.length > 1 ? partes[0][0] + partes[partes.length - 1][0] : base.slice(0, 2);
  return letras.toUpperCase();
}

/** A steady hue per person, from their e-mail. */
function tom(email: string): number {
  let h = 0;
  for (const c of email.toLowerCase()) h = (h * 31 + c.charCodeAt(0)) % 360;
  return h;
}

/** An avatar's background for a hue: dark enough for white initials (4.5:1) at every hue. */
export const fundoDoAvatar = (matiz: number) => ({ h: matiz, s: 55, l: 30 });
const css = ({ h, s, l }: ReturnType<typeof fundoDoAvatar>) => `hsl(${h} ${s}% ${l}%)`;

export function Avatar({ membro, tamanho = 20 }: { membro: Membro; tamanho?: number }) {
  return (
    <span
      aria-hidden
      className="inline-flex shrink-0 items-center justify-center rounded-full border border-background font-medium text-white"
      style={{ width: tamanho, height: tamanho, fontSize: tamanho * 0.42, background: css(fundoDoAvatar(tom(membro.email))) }}
    >
      {iniciais(membro)}
    </span>
  );
}

export function AvataresDoBoard({ board, meuEmail }: { board: Board; meuEmail: string | null }) {
  const { t } = useTranslation();
  const outros = outrosMembros(board, meuEmail);
  if (outros.length === 0) return null;
  const mostrados = outros.slice(0, AVATARES);
  const resto = outros.length - mostrados.length;
  const listados = outros.slice(0, NA_LISTA);
  return (
    <Tooltip.Root delayDuration={300}>
      <Tooltip.Trigger asChild>
        <span
          tabIndex={0}
          data-testid="avatares"
          aria-label={t("boards.members.label", { names: outros.map(nomeDoMembro).join(", ") })}
          className="flex shrink-0 items-center -space-x-1.5 rounded focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
        >
          {mostrados.map((m) => (
            <Avatar key={m.email} membro={m} tamanho={16} />
          ))}
          {resto > 0 && <span className="pl-2 text-[10px] tabular-nums text-muted-foreground">+{resto}</span>}
        </span>
      </Tooltip.Trigger>
      <Tooltip.Portal>
        <Tooltip.Content
          side="right"
          sideOffset={6}
          data-testid="lista-de-membros"
          className="z-50 max-w-xs rounded-lg border border-border bg-popover px-3 py-2 text-xs text-popover-foreground shadow-lg"
        >
          <ul className="flex flex-col gap-1">
            {listados.map((m) => (
              <li key={m.email} className="flex items-center gap-2">
                <Avatar membro={m} tamanho={16} />
                <span className="truncate">{nomeDoMembro(m)}</span>
                {mesmoEmail(m.email, board.ownerEmail) && <span className="text-muted-foreground">· {t("boards.members.owner")}</span>}
              </li>
            ))}
          </ul>
          {outros.length > listados.length && (
            <p className="mt-1 text-muted-foreground">{t("boards.members.others", { count: outros.length - listados.length })}</p>
          )}
        </Tooltip.Content>
      </Tooltip.Portal>
    </Tooltip.Root>
  );
}
