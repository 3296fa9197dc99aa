// The kanban's properties: a dialog to create, rename, retype, reorder and delete them and edit
// their options, and the fields that set a card's values in its panel.
import { ArrowDown, ArrowUp, Trash2 } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Modal } from "../../ui/Modal";
import {
  addOption,
  toggleMember,
  deleteOption,
  deleteProperty,
  createProperty,
  setCheckbox,
  setDate,
  setNumber,
  setPeriod,
  setSelect,
  setText,
  editProperty,
  parseNumber,
  moveProperty,
  PROPERTY_TYPES,
  type NameError,
  type Property,
  type PropertyType,
} from "./properties";
import type { Card, Kanban, Person } from "./document";
import { suggestedName } from "./mentions";
import { offeredPeople } from "./people";

const controlClass = "rounded-md border border-border bg-background px-2 py-1 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring";
const buttonClass = "rounded-md px-2 py-1 text-sm hover:bg-accent focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-40";

export function PropertiesDialog({ kanban, properties, close }: { kanban: Kanban; properties: Property[]; close: () => void }) {
  const { t } = useTranslation();
  const [name, setName] = useState("");
  const [type, setType] = useState<PropertyType>("texto");
  const [error, setError] = useState<NameError | null>(null);
  const [rowError, setRowError] = useState<{ id: string; error: NameError } | null>(null);
  const create = () => {
    const r = createProperty(kanban, { name, type });
    if ("error" in r) setError(r.error);
    else {
      setName("");
      setError(null);
    }
  };
  const typeSelect = (value: PropertyType, onChange: (t: PropertyType) => void, label: string) => (
    <select value={value} aria-label={label} onChange={(e) => onChange(e.target.value as PropertyType)} className={controlClass}>
      {PROPERTY_TYPES.map((x) => (
        <option key={x} value={x}>
          {t(`boards.props.types.${x}`)}
        </option>
      ))}
    </select>
  );
  return (
    <Modal open onOpenChange={(a) => !a && close()} title={t("boards.props.title")} closeLabel={t("boards.card.close")} testId="propriedades" width="40rem">
      <div className="mt-3 flex min-h-0 flex-col gap-3 overflow-y-auto">
        {properties.length === 0 && <p className="text-sm text-muted-foreground">{t("boards.props.none")}</p>}
        <ul className="flex flex-col gap-2">
          {properties.map((p, i) => (
            <li key={p.id} className="flex flex-col gap-1 rounded-md border border-border p-2" data-testid="propriedade">
              <div className="flex flex-wrap items-center gap-2">
                <input
                  defaultValue={p.name}
                  aria-label={t("boards.props.name")}
                  onBlur={(e) => {
                    const r = e.target.value === p.name ? null : editProperty(kanban, p.id, { name: e.target.value });
                    setRowError(r ? { id: p.id, error: r } : null);
                  }}
                  className={`${controlClass} min-w-0 flex-1`}
                />
                {typeSelect(p.type, (x) => editProperty(kanban, p.id, { type: x }), t("boards.props.type"))}
                <label className="flex items-center gap-1 text-xs">
                  <input type="checkbox" checked={p.showOnCard} onChange={(e) => editProperty(kanban, p.id, { showOnCard: e.target.checked })} className="accent-primary" />
                  {t("boards.props.onCard")}
                </label>
                <button type="button" className={buttonClass} disabled={i === 0} aria-label={t("boards.props.up", { name: p.name })} onClick={() => moveProperty(kanban, p.id, -1)}>
                  <ArrowUp className="h-3.5 w-3.5" aria-hidden />
                </button>
                <button type="button" className={buttonClass} disabled={i === properties.length - 1} aria-label={t("boards.props.down", { name: p.name })} onClick={() => moveProperty(kanban, p.id, 1)}>
                  <ArrowDown className="h-3.5 w-3.5" aria-hidden />
                </button>
                <button type="button" className={buttonClass} aria-label={t("boards.props.delete", { name: p.name })} onClick={() => deleteProperty(kanban, p.id)}>
                  <Trash2 className="h-3.5 w-3.5" aria-hidden />
                </button>
              </div>
              {rowError?.id === p.id && <p className="text-xs text-red-700 dark:text-red-300">{t(`boards.props.error.${rowError.error}`)}</p>}
              {(p.type === "selecao" || p.type === "multi") && (
                <div className="flex flex-wrap items-center gap-1 pl-1">
                  {p.options.map((o) => (
                    <span key={o.id} className="flex items-center gap-1 rounded bg-muted px-1.5 text-xs">
                      {o.name}
                      <button type="button" aria-label={t("boards.props.deleteOption", { name: o.name })} onClick={() => deleteOption(kanban, p.id, o.id)} className="rounded hover:bg-accent focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring">
                        ×
                      </button>
                    </span>
                  ))}
                  <input
                    placeholder={t("boards.props.addOption")}
                    aria-label={t("boards.props.addOption")}
                    onKeyDown={(e) => {
                      if (e.key === "Enter" && addOption(kanban, p.id, e.currentTarget.value)) e.currentTarget.value = "";
                    }}
                    className={`${controlClass} h-7 w-36 text-xs`}
                  />
                </div>
              )}
            </li>
          ))}
        </ul>
        <div className="flex flex-wrap items-center gap-2 border-t border-border pt-3">
          <input
            data-testid="nova-propriedade"
            value={name}
            placeholder={t("boards.props.name")}
            aria-label={t("boards.props.name")}
            aria-invalid={error !== null}
            onChange={(e) => {
              setName(e.target.value);
              setError(null);
            }}
            onKeyDown={(e) => e.key === "Enter" && create()}
            className={`${controlClass} min-w-0 flex-1`}
          />
          {typeSelect(type, setType, t("boards.props.type"))}
          <button type="button" onClick={create} className={`${buttonClass} bg-primary text-primary-foreground hover:bg-primary/90`}>
            {t("boards.props.add")}
          </button>
        </div>
        {error && (
          <p role="alert" data-testid="erro-de-nome" className="text-xs text-red-700 dark:text-red-300">
            {t(`boards.props.error.${error}`)}
          </p>
        )}
      </div>
    </Modal>
  );
}

/** The fields that set one card's property values; empty ones hidden until asked. */
export function PropertyFields({
  kanban,
  card,
  properties,
  values,
  people = [],
}: {
  kanban: Kanban;
  card: Card;
  properties: Property[];
  values: (p: Property) => string[];
  /** The board's people, offered to person properties. */
  people?: Person[];
}) {
  const { t } = useTranslation();
  const [showAll, setShowAll] = useState(false);
  const cardMap = kanban.cards.get(card.id) as { get: (k: string) => unknown } | undefined;
  const filled = properties.filter((p) => values(p).length > 0);
  const shown = showAll ? properties : filled;
  if (properties.length === 0) return null;
  const fieldFor = (p: Property) => {
    const v = cardMap?.get(`v:${p.id}`);
    const label = p.name;
    switch (p.type) {
      case "numero":
        return <input type="text" inputMode="decimal" aria-label={label} defaultValue={typeof v === "number" ? String(v) : ""} onBlur={(e) => setNumber(kanban, card.id, p.id, parseNumber(e.target.value))} className={controlClass} />;
      case "caixa":
        return <input type="checkbox" aria-label={label} checked={v === true} onChange={(e) => setCheckbox(kanban, card.id, p.id, e.target.checked)} className="h-4 w-4 justify-self-start accent-primary" />;
      case "data":
        return <input type="date" aria-label={label} value={typeof v === "string" ? v : ""} onChange={(e) => setDate(kanban, card.id, p.id, e.target.value || null)} className={`${controlClass} w-44`} />;
      case "periodo": {
        const end = cardMap?.get(`f:${p.id}`);
        const start = typeof v === "string" ? v : "";
        return (
          <span className="flex items-center gap-1">
            <input type="date" aria-label={t("boards.props.start", { name: label })} value={start} onChange={(e) => setPeriod(kanban, card.id, p.id, e.target.value || null, typeof end === "string" ? end : start || null)} className={`${controlClass} w-40`} />
            →
            <input type="date" aria-label={t("boards.props.end", { name: label })} value={typeof end === "string" ? end : start} onChange={(e) => setPeriod(kanban, card.id, p.id, start || null, e.target.value || null)} className={`${controlClass} w-40`} />
          </span>
        );
      }
      case "selecao":
        return (
          <select aria-label={label} value={typeof v === "string" ? v : ""} onChange={(e) => setSelect(kanban, card.id, p.id, e.target.value || null)} className={controlClass}>
            <option value="">{t("boards.views.none")}</option>
            {p.options.map((o) => (
              <option key={o.id} value={o.id}>
                {o.name}
              </option>
            ))}
          </select>
        );
      case "multi":
      case "relacao": {
        const choices = p.type === "multi" ? p.options.map((o) => ({ id: o.id, name: o.name })) : kanban.allCards().filter((c) => c.id !== card.id).map((c) => ({ id: c.id, name: c.title }));
        return (
          <span className="flex max-h-24 flex-wrap gap-x-3 overflow-y-auto">
            {choices.map((o) => (
              <label key={o.id} className="flex items-center gap-1 text-sm">
                <input type="checkbox" checked={cardMap?.get(`m:${p.id}:${o.id}`) === true} onChange={() => toggleMember(kanban, card.id, p.id, o.id)} className="accent-primary" />
                {o.name}
              </label>
            ))}
          </span>
        );
      }
      case "pessoa": {
        const given = values(p);
        return (
          <span className="flex flex-col gap-1">
            <span className="flex max-h-24 flex-wrap gap-x-3 overflow-y-auto">
              {offeredPeople(people, given).map((x) => (
                <label key={x.email} className="flex items-center gap-1 text-sm">
                  <input type="checkbox" checked={given.includes(x.email)} onChange={() => toggleMember(kanban, card.id, p.id, x.email)} className="accent-primary" />
                  {suggestedName(x)}
                </label>
              ))}
            </span>
            <input
              aria-label={t("boards.card.personPlaceholder")}
              placeholder={t("boards.card.personPlaceholder")}
              onKeyDown={(e) => e.key === "Enter" && e.currentTarget.blur()}
              onBlur={(e) => {
                // Typed e-mails are added; the ones given already stay.
                for (const x of new Set(e.target.value.split(",").map((y) => y.trim().toLowerCase()))) if (/^[^\s@,]+@[^\s@,]+$/.test(x) && !given.includes(x)) toggleMember(kanban, card.id, p.id, x);
                e.target.value = "";
              }}
              className={controlClass}
            />
          </span>
        );
      }
      default:
        return <input aria-label={label} type={p.type === "link" ? "url" : "text"} defaultValue={typeof v === "string" ? v : ""} onBlur={(e) => setText(kanban, card.id, p.id, e.target.value)} className={controlClass} />;
    }
  };
  return (
    <section className="flex flex-col gap-2" data-testid="valores-no-painel">
      <div className="grid grid-cols-[8rem_1fr] items-center gap-x-3 gap-y-2 text-sm">
        {shown.map((p) => (
          <div key={`${p.id}:${values(p).join("\n")}`} className="contents">
            <span className="truncate text-muted-foreground">{p.name}</span>
            {fieldFor(p)}
          </div>
        ))}
      </div>
      {filled.length < properties.length && (
        <button type="button" onClick={() => setShowAll(!showAll)} className={`${buttonClass} self-start text-muted-foreground`}>
          {t(showAll ? "boards.props.hideEmpty" : "boards.props.showEmpty", { count: properties.length - filled.length })}
        </button>
      )}
    </section>
  );
}
