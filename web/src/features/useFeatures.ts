// The user's enabled features: one `whoami` call per page, kept for the page's life.
import { useEffect, useState } from "react";
import { whoami } from "../generated/commands";

/** undefined: not answered yet; null: no list (or the call failed); otherwise the list. */
export type Features = string[] | null | undefined;

let pending: Promise<string[] | null> | null = null;

function featuresOf(answer: unknown): string[] | null {
  if (answer && typeof answer === "object" && Array.isArray((answer as { features?: unknown }).features)) {
    return (answer as { features: unknown[] }).features.filter((f): f is string => typeof f === "string");
  }
  return null;
}

export function fetchFeatures(): Promise<string[] | null> {
  if (pending) return pending;
  const asked: Promise<string[] | null> = whoami().then(featuresOf, () => null);
  pending = asked;
  return asked;
}

/** Forgets the page's answer (tests; a new page starts afresh anyway). */
export function resetFeatures(): void {
  pending = null;
}

export function canUse(features: Features, feature: string): boolean {
  return features == null || features.includes(feature);
}

export function useFeatures(): { features: Features; can: (feature: string) => boolean } {
  const [features, setFeatures] = useState<Features>(undefined);
  useEffect(() => {
    let alive = true;
    void fetchFeatures().then((list) => {
      if (alive) setFeatures(list);
    });
    return () => {
      alive = false;
    };
  }, []);
  return { features, can: (feature) => canUse(features, feature) };
}
