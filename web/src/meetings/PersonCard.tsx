// A person's card in the search palette: what the people directory holds for the address (name,
// picture, job title, sector, manager, projects), over what the workspace already knew.
import { ArrowLeft, Loader2 } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { personProfile, type Person, type PersonProfile } from "../generated/commands";
import { Avatar } from "../meeting/Avatar";

/** The directory's card for the address: undefined while it loads, null when there is none. */
function useProfile(email: string | null): PersonProfile | null | undefined {
  const [card, setCard] = useState<{ email: string; profile: PersonProfile | null } | null>(null);
  useEffect(() => {
    if (!email) return;
    let alive = true;
    personProfile({ email }).then(
      (profile) => alive && setCard({ email, profile: profile ?? null }),
      () => alive && setCard({ email, profile: null }),
    );
    return () => {
      alive = false;
    };
  }, [email]);
  if (!email) return null;
  return card?.email === email ? card.profile : undefined;
}

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="grid grid-cols-[7rem_1fr] gap-2 text-sm">
      <dt className="text-muted-foreground">{label}</dt>
      <dd className="min-w-0 break-words">{children}</dd>
    </div>
  );
}

export function PersonCard({ person, onBack }: { person: Person; onBack: () => void }) {
  const { t } = useTranslation();
  const email = person.email?.trim() || null;
  const card = useProfile(email);
  const name = card?.name || person.name;
  const jobTitle = card?.jobTitle ?? person.jobTitle;
  return (
    <div data-testid="cartao-pessoa" className="max-h-[60vh] overflow-auto p-4">
      <button type="button" autoFocus onClick={onBack} className="mb-3 flex items-center gap-1 text-xs text-muted-foreground hover:text-foreground">
        <ArrowLeft className="h-3.5 w-3.5" aria-hidden />
        {t("search.person.back")}
      </button>
      <div className="flex items-center gap-3">
        <Avatar name={name} image={card?.image ?? person.image} size={48} />
        <div className="min-w-0">
          <h3 className="truncate text-base font-semibold">{name}</h3>
          {jobTitle && <p className="truncate text-sm text-muted-foreground">{jobTitle}</p>}
          {card && !card.active && <p className="text-xs text-muted-foreground">{t("search.person.inactive")}</p>}
        </div>
        {card === undefined && (
          <Loader2 className="ml-auto h-4 w-4 animate-spin text-muted-foreground motion-reduce:animate-none" aria-label={t("search.person.loading")} />
        )}
      </div>
      <dl className="mt-4 flex flex-col gap-2">
        {email && <Field label={t("search.person.email")}>{email}</Field>}
        {card?.sector && <Field label={t("search.person.sector")}>{card.sector}</Field>}
        {card?.manager && (
          <Field label={t("search.person.manager")}>
            {card.manager.name} · <span className="text-muted-foreground">{card.manager.email}</span>
          </Field>
        )}
        {card && card.projects.length > 0 && (
          <Field label={t("search.person.projects")}>
            <ul data-testid="cartao-projetos" className="flex flex-col gap-1">
              {card.projects.map((p) => (
                <li key={p.id}>
                  {p.client ? `${p.title} · ${p.client.name}` : p.title}
                  {p.role && <span className="text-muted-foreground"> ({p.role})</span>}
                </li>
              ))}
            </ul>
          </Field>
        )}
      </dl>
      {card === null && email && <p className="mt-3 text-xs text-muted-foreground">{t("search.person.noCard")}</p>}
    </div>
  );
}
