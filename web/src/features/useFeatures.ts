// The user's enabled features (and picture): one `whoami` call per page, kept for the page's life.
import { useEffect, useState } from "react";
import { membersOf, whoami, type Whoami } from "../generated/commands";

/** undefined: not answered yet; null: no list (or the call failed); otherwise the list. */
export type Features = string[] | null | undefined;

let pending: Promise<Whoami | null> | null = null;

/** The members of the page's one `whoami` answer (null when the call failed). */
function whoamiAnswer(): Promise<Whoami | null> {
  pending ??= whoami().then(
    (answer) => membersOf(answer),
    () => null,
  );
  return pending;
}

/** The answer's `features` when it is a list; no list otherwise (every feature allowed). */
export function fetchFeatures(): Promise<string[] | null> {
  return whoamiAnswer().then((answer) => (Array.isArray(answer?.features) ? answer.features : null));
}

/** The user's picture address as the server gives it (`photo`, else `foto`, else `picture`), when it gives one. */
export function fetchPhoto(): Promise<string | null> {
  return whoamiAnswer().then((answer) => [answer?.photo, answer?.foto, answer?.picture].find((p) => typeof p === "string") ?? null);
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
