// The people directory as a person types: asked once the text is long enough and the typing
// has paused; a newer text drops what an older one would have answered.
import { useEffect, useState } from "react";
import { searchDirectory, type DirectoryPerson } from "../generated/commands";
import { DIRECTORY_MIN_CHARS, DIRECTORY_PAUSE_MS } from "./guests";

/** The directory's people for `text` (none while it is short, or when the search fails). */
export function useDirectorySearch(text: string): DirectoryPerson[] {
  const [found, setFound] = useState<DirectoryPerson[]>([]);
  useEffect(() => {
    setFound([]);
    const query = text.trim().toLowerCase();
    if (query.length < DIRECTORY_MIN_CHARS) return;
    let alive = true;
    const timer = window.setTimeout(() => {
      searchDirectory({ query }).then(
        (people) => alive && setFound(people),
        () => undefined,
      );
    }, DIRECTORY_PAUSE_MS);
    return () => {
      alive = false;
      window.clearTimeout(timer);
    };
  }, [text]);
  return found;
}
