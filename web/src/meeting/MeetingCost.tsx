// The meeting's cost as the server counts it: a badge in the header row with the total, and
// on hover or keyboard focus a card with what was the user's, what was the others' and each
// part. Asked when the page opens, every 15 seconds while this meeting records here, and again
// each time the pointer comes to rest on the badge. A server without a cost shows "—".
import { CircleDollarSign } from "lucide-react";
import type { TFunction } from "i18next";
import { useTranslation } from "react-i18next";
import { meetingCost } from "../generated/commands";
import { useCommandData } from "../lib/useCommandData";
import { KNOWN_PARTS, readMeetingCost, usdText, type CostPart, type MeetingCostView } from "../meetings/cost";
import { useLocale } from "../meetings/format";
import { HoverCard } from "../ui/HoverCard";

export const COST_REFRESH_MS = 15_000;

function partName(t: TFunction, part: string): string {
  return (KNOWN_PARTS as readonly string[]).includes(part) ? t(`meetings.cost.parts.${part}`) : part;
}

function quantityText(t: TFunction, part: CostPart, locale: string): string | null {
  if (part.quantity === null) return null;
  const number = (n: number, digits = 0) => n.toLocaleString(locale, { maximumFractionDigits: digits });
  if (part.unit === "audio_seconds") return t("meetings.cost.units.audio_seconds", { value: number(part.quantity / 60, 1) });
  if (part.unit === "tokens") return t("meetings.cost.units.tokens", { value: number(part.quantity) });
  return `${number(part.quantity, 2)} ${part.unit}`.trim();
}

function CostDetails({ cost }: { cost: MeetingCostView | null }) {
  const { t } = useTranslation();
  const locale = useLocale();
  if (!cost || cost.total === null) return <span>{t("meetings.cost.unknown")}</span>;
  const money = (usd: number | null) => (usd === null ? t("meetings.cost.none") : usdText(usd, locale));
  return (
    <span className="flex flex-col gap-1" data-testid="detalhe-do-custo">
      {(cost.mine !== null || cost.others !== null) && (
        <span>
          {t("meetings.cost.mine", { value: money(cost.mine) })} · {t("meetings.cost.others", { value: money(cost.others) })}
        </span>
      )}
      {cost.parts.map((part, i) => {
        const quantity = quantityText(t, part, locale);
        return (
          <span key={`${part.part}-${i}`} className="flex justify-between gap-3">
            <span>
              {partName(t, part.part)}
              {quantity ? ` · ${quantity}` : ""}
              {part.shared ? ` · ${t("meetings.cost.shared")}` : ""}
            </span>
            <span className="tabular-nums">{money(part.usd)}</span>
          </span>
        );
      })}
    </span>
  );
}

export function MeetingCostBadge({ meetingId, recording }: { meetingId: string; recording: boolean }) {
  const { t } = useTranslation();
  const locale = useLocale();
  // The command never fails by its own rules; a failed call counts as no cost all the same.
  const cost = useCommandData(() => meetingCost({ meetingId }).catch(() => null), [meetingId], {
    everyMs: recording ? COST_REFRESH_MS : undefined,
  });
  if (cost.data === undefined) return null;
  const read = readMeetingCost(cost.data);
  const value = read?.total == null ? t("meetings.cost.none") : usdText(read.total, locale);
  const refresh = () => void cost.reload();
  return (
    <HoverCard title={t("meetings.cost.title")} description={<CostDetails cost={read} />}>
      <button
        type="button"
        data-testid="custo-da-reuniao"
        aria-label={t("meetings.cost.label", { value })}
        className="inline-flex items-center gap-1 rounded-full border border-border px-2 py-1 text-xs tabular-nums hover:bg-accent"
        onPointerEnter={refresh}
        onClick={refresh}
      >
        <CircleDollarSign className="h-3.5 w-3.5 text-muted-foreground" aria-hidden />
        {value}
      </button>
    </HoverCard>
  );
}
