// A shared board's people: up to 3 avatars of the others and "+N"; hovering (or focusing) lists
// up to 8 of them with the owner marked and a count of the rest.
import * as Tooltip from "@radix-ui/react-tooltip";
import { useTranslation } from "react-i18next";
import { sameEmail, memberName, type Board, type Member } from "./server";
import { otherMembers } from "./column";

export const AVATARS_SHOWN = 3;
export const LISTED = 8;

/** The initials of a name (or of an e-mail's local part). */
export function initials(m: Member): string {
  const base = m.name?.trim() || m.email.split("@")[0];
  const parts = base.split(/[\s._-]+/).filter(Boolean);
  const letters = parts.length > 1 ? parts[0][0] + parts[parts.length - 1][0] : base.slice(0, 2);
  return letters.toUpperCase();
}

/** A steady hue per person, from their e-mail. */
function hueOf(email: string): number {
  let h = 0;
  for (const c of email.toLowerCase()) h = (h * 31 + c.charCodeAt(0)) % 360;
  return h;
}

/** An avatar's background for a hue: dark enough for white initials (4.5:1) at every hue. */
export const avatarBackground = (hue: number) => ({ h: hue, s: 55, l: 30 });
const css = ({ h, s, l }: ReturnType<typeof avatarBackground>) => `hsl(${h} ${s}% ${l}%)`;

export function Avatar({ member, size = 20 }: { member: Member; size?: number }) {
  return (
    <span
      aria-hidden
      className="inline-flex shrink-0 items-center justify-center rounded-full border border-background font-medium text-white"
      style={{ width: size, height: size, fontSize: size * 0.42, background: css(avatarBackground(hueOf(member.email))) }}
    >
      {initials(member)}
    </span>
  );
}

export function BoardAvatars({ board, myEmail }: { board: Board; myEmail: string | null }) {
  const { t } = useTranslation();
  const others = otherMembers(board, myEmail);
  if (others.length === 0) return null;
  const shown = others.slice(0, AVATARS_SHOWN);
  const rest = others.length - shown.length;
  const listed = others.slice(0, LISTED);
  return (
    <Tooltip.Root delayDuration={300}>
      <Tooltip.Trigger asChild>
        <span
          tabIndex={0}
          data-testid="avatares"
          aria-label={t("boards.members.label", { names: others.map(memberName).join(", ") })}
          className="flex shrink-0 items-center -space-x-1.5 rounded focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
        >
          {shown.map((m) => (
            <Avatar key={m.email} member={m} size={16} />
          ))}
          {rest > 0 && <span className="pl-2 text-[10px] tabular-nums text-muted-foreground">+{rest}</span>}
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
            {listed.map((m) => (
              <li key={m.email} className="flex items-center gap-2">
                <Avatar member={m} size={16} />
                <span className="truncate">{memberName(m)}</span>
                {sameEmail(m.email, board.ownerEmail) && <span className="text-muted-foreground">· {t("boards.members.owner")}</span>}
              </li>
            ))}
          </ul>
          {others.length > listed.length && (
            <p className="mt-1 text-muted-foreground">{t("boards.members.others", { count: others.length - listed.length })}</p>
          )}
        </Tooltip.Content>
      </Tooltip.Portal>
    </Tooltip.Root>
  );
}
