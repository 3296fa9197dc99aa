// The user's enabled features (and picture): one `whoami` call per page, kept for the page's life.
import { useEffect, useState } from "react";
import { whoami, type JsonValue } from "../generated/commands";

/** undefined: not answered yet; null: no list (or the call failed); otherwise the list. */
export type Features = string[] | null | undefined;

let pending: Promise<JsonValue | null> | null = null;

/** The page's one `whoami` answer (null when the call failed). */
function whoamiAnswer(): Promise<JsonValue | null> {
  pending ??= whoami().then(
    (answer) => answer,
    () => null,
  );
  return pending;
}

function featuresOf(answer: unknown): string[] | null {
  if (answer && typeof answer === "object" && Array.isArray((answer as { features?: unknown }).features)) {
    return (answer as { features: unknown[] }).features.filter((f): f is string => typeof f === "string");
  }
  return null;
}

export function fetchFeatures(): Promise<string[] | null> {
  return whoamiAnswer().then(featuresOf);
}

/** The user's picture address as the server gives it, when it gives one. */
export function fetchPhoto(): Promise<string | null> {
  return whoamiAnswer().then((answer) => {
    if (!answer || typeof answer !== "object" || Array.isArray(answer)) return null;
    for (const key of ["photo", "foto", "picture"]) if (typeof answer[key] === "string") return answer[key] as string;
    return null;
  });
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
