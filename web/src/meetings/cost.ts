// What the server says meetings and projects cost, as the screens write it: dollars in the
// interface's language, and a meeting's cost read leniently from whatever object the server sent.

/** One part of a meeting's cost (transcription, copilot, …). */
export interface CostPart {
  part: string;
  unit: string;
  quantity: number | null;
  usd: number | null;
  mineUsd: number | null;
  shared: boolean;
}

export interface MeetingCostView {
  total: number | null;
  mine: number | null;
  others: number | null;
  parts: CostPart[];
}

/** The parts the interface names in its own words; any other is shown by the server's name. */
export const KNOWN_PARTS = ["transcription", "copilot", "chat", "enhanced_notes", "ata", "indicators"] as const;

function numberOrNull(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

function record(value: unknown): Record<string, unknown> | null {
  return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

/**
 * The keys the page reads from a meeting's cost (`total`, `mine`, `others`, `parts`); null when
 * the server sent no object. A key missing or of another type reads as absent, a part without
 * a `part` name is left out.
 */
export function readMeetingCost(value: unknown): MeetingCostView | null {
  const cost = record(value);
  if (!cost) return null;
  const parts: CostPart[] = [];
  for (const item of Array.isArray(cost.parts) ? cost.parts : []) {
    const p = record(item);
    if (!p || typeof p.part !== "string" || !p.part) continue;
    parts.push({
      part: p.part,
      unit: typeof p.unit === "string" ? p.unit : "",
      quantity: numberOrNull(p.quantity),
      usd: numberOrNull(p.usd),
      mineUsd: numberOrNull(p.mineUsd),
      shared: p.shared === true,
    });
  }
  return { total: numberOrNull(cost.total), mine: numberOrNull(cost.mine), others: numberOrNull(cost.others), parts };
}

/** Dollars with cents ("$12.50", "US$ 12,50"); a cost above zero but under half a cent reads "< $0.01". */
export function usdText(usd: number, locale: string): string {
  const format = new Intl.NumberFormat(locale, { style: "currency", currency: "USD", minimumFractionDigits: 2, maximumFractionDigits: 2 });
  if (usd > 0 && usd < 0.005) return `< ${format.format(0.01)}`;
  return format.format(usd);
}
