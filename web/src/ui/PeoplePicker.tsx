// The one people picker: a field where a name or an address is typed, the organisation's
// directory asked as the typing pauses, and a list of suggestions walked with the arrows.
// Screens say which people to suggest (their own people first, then the directory's) and what
// choosing one, or typing one that is not suggested, does.
import { Loader2, type LucideIcon } from "lucide-react";
import { useEffect, useId, useState, type KeyboardEvent, type ReactNode } from "react";
import { searchDirectory, type DirectoryPerson } from "../generated/commands";
import { useDebouncedSearch, type DebouncedSearch } from "../lib/useDebouncedSearch";

/** The directory is asked from this many typed characters on. */
export const DIRECTORY_MIN_CHARS = 2;

/**
 * The directory's people for the typed text: asked with the trimmed, lower-cased text once it
 * has two characters and `delayMs` have passed since the last key; a failed call counts as none.
 */
export function useDirectoryPeople(text: string, delayMs: number): DebouncedSearch<DirectoryPerson> {
  return useDebouncedSearch(text, askDirectory, { minLength: DIRECTORY_MIN_CHARS, delayMs });
}

function askDirectory(query: string): Promise<DirectoryPerson[]> {
  return searchDirectory({ query: query.toLowerCase() });
}

export interface PickerSuggestion {
  key: string;
  name: string;
  email: string | null;
  /** A line beside the name (a job title); the address when absent. */
  hint?: string | null;
}

export function PeoplePicker<S extends PickerSuggestion>({
  text,
  onText,
  suggestions,
  onPick,
  onTyped,
  label,
  searching = false,
  searchingLabel,
  disabled = false,
  icon: Icon,
  listAbove = false,
  firstHighlighted = false,
  avatar,
}: {
  text: string;
  onText: (text: string) => void;
  suggestions: readonly S[];
  onPick: (suggestion: S) => void;
  /** Enter without a suggestion chosen: the typed text itself. */
  onTyped: (text: string) => void;
  label: string;
  searching?: boolean;
  searchingLabel?: string;
  disabled?: boolean;
  icon?: LucideIcon;
  /** Opens the list above the field (at the foot of a dialog, say). */
  listAbove?: boolean;
  /** The first suggestion starts highlighted, so Enter takes it. */
  firstHighlighted?: boolean;
  avatar: (suggestion: S) => ReactNode;
}) {
  const listId = useId();
  const start = firstHighlighted ? 0 : -1;
  const [highlight, setHighlight] = useState(start);
  const signature = suggestions.map((s) => s.key).join("\n");
  useEffect(() => setHighlight(start), [signature, start]);

  const count = suggestions.length;
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "ArrowDown" && count > 0) {
      e.preventDefault();
      setHighlight((h) => (h + 1) % count);
    } else if (e.key === "ArrowUp" && count > 0) {
      e.preventDefault();
      setHighlight((h) => (h <= 0 ? count - 1 : h - 1));
    } else if (e.key === "Enter") {
      e.preventDefault();
      const chosen = highlight >= 0 ? suggestions[highlight] : undefined;
      if (chosen) onPick(chosen);
      else onTyped(text);
    } else if (e.key === "Escape" && (text !== "" || count > 0)) {
      // The key only clears the field: a dialog around it stays open.
      e.preventDefault();
      e.stopPropagation();
      onText("");
    }
  };

  return (
    <div className="relative">
      <div className="flex h-9 items-center gap-2 rounded-md border border-field bg-background px-2">
        {Icon && <Icon className="h-3.5 w-3.5 shrink-0 text-muted-foreground" aria-hidden />}
        <input
          role="combobox"
          aria-expanded={count > 0}
          aria-controls={listId}
          aria-autocomplete="list"
          aria-activedescendant={highlight >= 0 && count > 0 ? `${listId}-${highlight}` : undefined}
          value={text}
          disabled={disabled}
          onChange={(e) => onText(e.target.value)}
          onKeyDown={onKeyDown}
          placeholder={label}
          aria-label={label}
          className="min-w-0 flex-1 bg-transparent text-sm outline-none"
        />
        {searching && (
          <Loader2 className="h-4 w-4 shrink-0 animate-spin text-muted-foreground motion-reduce:animate-none" aria-label={searchingLabel} />
        )}
      </div>
      {count > 0 && (
        <ul
          id={listId}
          role="listbox"
          className={`absolute left-0 right-0 z-20 rounded-md border border-border bg-popover p-1 text-popover-foreground shadow-lg ${
            listAbove ? "bottom-full mb-1" : "top-full mt-1"
          }`}
        >
          {suggestions.map((s, i) => (
            <li
              key={s.key}
              id={`${listId}-${i}`}
              role="option"
              aria-selected={i === highlight}
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => onPick(s)}
              className={`flex cursor-pointer items-center gap-2 rounded px-2 py-1 text-sm ${i === highlight ? "bg-accent" : "hover:bg-accent"}`}
            >
              {avatar(s)}
              <span className="min-w-0 flex-1 truncate">{s.name}</span>
              <span className="shrink-0 truncate text-xs text-muted-foreground">{s.hint ?? s.email ?? ""}</span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
