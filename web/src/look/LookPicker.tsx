import * as Popover from "@radix-ui/react-popover";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { COLORS, colorFor, filterIcons, iconFor, LookSquare } from "./look";

export interface Look {
  icon: string | null;
  color: string | null;
}

/** Opens from a large square; reports each chosen (icon, colour) pair and calls nothing itself. */
export function LookPicker({ value, onChange }: { value: Look; onChange: (next: Look) => void }) {
  const { t } = useTranslation();
  const [filter, setFilter] = useState("");
  const icons = filterIcons(filter);
  const current = colorFor(value.color);
  return (
    <Popover.Root onOpenChange={(open) => !open && setFilter("")}>
      <Popover.Trigger asChild>
        <button
          type="button"
          aria-label={t("meetingTypes.icon")}
          title={t("meetingTypes.icon")}
          className="shrink-0 rounded-md"
        >
          <LookSquare icon={value.icon} color={value.color} size="lg" />
        </button>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content
          align="start"
          sideOffset={6}
          className="z-50 w-[19rem] rounded-lg border border-border bg-popover p-3 text-popover-foreground shadow-xl"
        >
          <div className="flex flex-wrap gap-1.5" role="radiogroup" aria-label={t("meetingTypes.icon")}>
            {COLORS.map(([key, c]) => (
              <button
                key={key}
                type="button"
                role="radio"
                aria-checked={value.color === key}
                aria-label={key}
                data-color={key}
                onClick={() => onChange({ icon: value.icon ?? "hash", color: key })}
                className={`h-5 w-5 rounded-full ${value.color === key ? "ring-2 ring-foreground ring-offset-2 ring-offset-popover" : ""}`}
                style={{ background: c.dot }}
              />
            ))}
          </div>
          <input
            value={filter}
            onChange={(e) => setFilter(e.target.value)}
            placeholder={t("meetingTypes.iconFilter")}
            aria-label={t("meetingTypes.iconFilter")}
            className="mt-3 w-full rounded-md border border-field bg-background px-2 py-1 text-sm"
          />
          {icons.length === 0 ? (
            <p className="mt-3 text-center text-xs text-muted-foreground">{t("meetingTypes.noMatches")}</p>
          ) : (
            <div className="mt-3 grid max-h-56 grid-cols-8 gap-1 overflow-auto">
              {icons.map((key) => {
                const Icon = iconFor(key);
                const chosen = value.icon === key;
                return (
                  <button
                    key={key}
                    type="button"
                    aria-label={key}
                    aria-pressed={chosen}
                    data-icon={key}
                    onClick={() => onChange({ icon: key, color: value.color ?? "slate" })}
                    className="flex h-8 w-8 items-center justify-center rounded-md hover:bg-accent"
                    style={chosen ? { background: current.soft, color: current.text } : undefined}
                  >
                    <Icon className="h-4 w-4" aria-hidden />
                  </button>
                );
              })}
            </div>
          )}
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
