// The Share popover of a board: its members with their role (the owner marked, the user marked
// "you"), removal of others by the owner, and adding a person by e-mail, from the people
// directory or typed. Failures show the boards' error texts.
import * as Popover from "@radix-ui/react-popover";
import { Share2, UserPlus, X } from "lucide-react";
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { DIRECTORY_PAUSE_MS } from "../meeting/guests";
import { useDirectoryPeople } from "../ui/PeoplePicker";
import { addPerson, removePerson } from "./actions";
import { Avatar } from "./Avatars";
import { errorKey, sameEmail, memberName, type Board } from "./server";

export function ShareBoard({ board, myEmail }: { board: Board; myEmail: string | null }) {
  const { t } = useTranslation();
  const [text, setText] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const iAmOwner = sameEmail(board.ownerEmail, myEmail);

  const search = useDirectoryPeople(text, DIRECTORY_PAUSE_MS);
  const directory = useMemo(
    () => (search.searched ? search.results : []).filter((p) => !(board.members ?? []).some((m) => sameEmail(m.email, p.email))),
    [search.searched, search.results, board.members],
  );

  const run = async (action: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    try {
      await action();
      setText("");
    } catch (e) {
      setError(errorKey(e));
    } finally {
      setBusy(false);
    }
  };
  const add = (email: string, name: string | null) => {
    if (!email.trim()) return;
    void run(() => addPerson(board, email, name));
  };

  return (
    <Popover.Root onOpenChange={() => setError(null)}>
      <Popover.Trigger asChild>
        <button
          type="button"
          data-testid="compartilhar"
          className="flex h-8 items-center gap-1.5 rounded-md border border-border px-2.5 text-sm hover:bg-accent focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
        >
          <Share2 className="h-4 w-4" aria-hidden />
          {t("boards.page.share")}
        </button>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content
          align="end"
          sideOffset={6}
          data-testid="painel-compartilhar"
          className="z-50 w-80 rounded-lg border border-border bg-popover p-3 text-popover-foreground shadow-lg"
        >
          <p className="mb-2 text-sm font-medium">{t("boards.page.shareTitle")}</p>
          <ul className="flex max-h-64 flex-col gap-1 overflow-y-auto" data-testid="membros">
            {(board.members ?? []).map((m) => {
              const isOwner = sameEmail(m.email, board.ownerEmail);
              const isMe = sameEmail(m.email, myEmail);
              return (
                <li key={m.email} data-testid="membro" data-email={m.email} className="flex items-center gap-2 text-sm">
                  <Avatar member={m} />
                  <span className="min-w-0 flex-1">
                    <span className="block truncate">
                      {memberName(m)}
                      {isMe && <span className="text-muted-foreground"> ({t("boards.members.you")})</span>}
                    </span>
                    {m.name && <span className="block truncate text-xs text-muted-foreground">{m.email}</span>}
                  </span>
                  {isOwner ? (
                    <span className="text-xs text-muted-foreground">{t("boards.members.owner")}</span>
                  ) : (
                    iAmOwner && (
                      <button
                        type="button"
                        data-testid="remover-membro"
                        disabled={busy}
                        aria-label={t("boards.page.remove", { name: memberName(m) })}
                        title={t("boards.page.remove", { name: memberName(m) })}
                        onClick={() => void run(() => removePerson(board, m.email))}
                        className="rounded p-0.5 text-muted-foreground hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
                      >
                        <X className="h-3.5 w-3.5" aria-hidden />
                      </button>
                    )
                  )}
                </li>
              );
            })}
          </ul>
          <form
            className="mt-3 flex items-center gap-1.5"
            onSubmit={(e) => {
              e.preventDefault();
              add(text, null);
            }}
          >
            <input
              data-testid="email-novo"
              value={text}
              onChange={(e) => setText(e.target.value)}
              placeholder={t("boards.page.emailPlaceholder")}
              aria-label={t("boards.page.emailPlaceholder")}
              className="h-8 min-w-0 flex-1 rounded-md border border-border bg-background px-2 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring"
            />
            <button
              type="submit"
              data-testid="adicionar-membro"
              disabled={busy || !text.trim()}
              className="flex h-8 items-center gap-1 rounded-md bg-primary px-2 text-sm font-medium text-primary-foreground hover:bg-primary/90 disabled:opacity-50 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
            >
              <UserPlus className="h-4 w-4" aria-hidden />
              {t("boards.page.add")}
            </button>
          </form>
          {directory.length > 0 && (
            <ul className="mt-1 flex flex-col" data-testid="sugestoes">
              {directory.slice(0, 6).map((p) => (
                <li key={p.email}>
                  <button
                    type="button"
                    data-testid="sugestao"
                    onClick={() => add(p.email, p.name)}
                    className="flex w-full flex-col rounded-md px-2 py-1 text-left text-sm hover:bg-accent focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
                  >
                    <span className="truncate">{p.name}</span>
                    <span className="truncate text-xs text-muted-foreground">{p.email}</span>
                  </button>
                </li>
              ))}
            </ul>
          )}
          {error && (
            <p role="alert" data-testid="erro-compartilhar" className="mt-2 text-xs text-destructive">
              {t(`boards.errors.${error}`)}
            </p>
          )}
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
