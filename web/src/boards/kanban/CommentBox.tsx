// The text box of a card comment: "@" followed by what is typed at the cursor lists the people
// it matches (up to 8, the writer left out); Up and Down move in the list, Enter or Tab writes
// "@" + name + " " in place of what was typed (and tells `onPick` who was picked), Esc closes
// the list. Ctrl+Enter (Cmd+Enter) sends; Esc with no list open gives up when the box can be
// given up.
import { useId, useState, type KeyboardEvent } from "react";
import type { Person } from "./document";
import { queryAtCursor, suggestions, choiceText } from "./mentions";

export function CommentBox({
  value,
  onChange,
  onSend,
  onCancel,
  onPick,
  people,
  me,
  label,
  placeholder,
  testId,
  className,
  autoFocus,
}: {
  value: string;
  onChange: (text: string) => void;
  onSend: () => void;
  onCancel?: () => void;
  /** Told each person chosen from the suggestions: only they can be mentioned. */
  onPick?: (person: Person) => void;
  people: Person[];
  me: string;
  label: string;
  placeholder?: string;
  testId: string;
  className: string;
  autoFocus?: boolean;
}) {
  const listId = useId();
  const [cursor, setCursor] = useState<number | null>(null);
  const [active, setActive] = useState(0);
  const [dismissed, setDismissed] = useState(false);
  const query = cursor === null || dismissed ? null : queryAtCursor(value, cursor);
  const matches = query ? suggestions(query.query, people, me) : [];
  const open = matches.length > 0;
  const chosen = Math.min(active, matches.length - 1);

  const choose = (p: Person, box: HTMLTextAreaElement) => {
    if (!query || cursor === null) return;
    const written = choiceText(p);
    const next = value.slice(0, query.start) + written + value.slice(cursor);
    const caret = query.start + written.length;
    onChange(next);
    onPick?.(p);
    setCursor(caret);
    requestAnimationFrame(() => box.setSelectionRange(caret, caret));
  };
  const onKeys = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (open && (e.key === "ArrowDown" || e.key === "ArrowUp")) {
      e.preventDefault();
      setActive((chosen + (e.key === "ArrowDown" ? 1 : matches.length - 1)) % matches.length);
    } else if (open && (e.key === "Enter" || e.key === "Tab") && !e.ctrlKey && !e.metaKey && !e.shiftKey) {
      e.preventDefault();
      choose(matches[chosen], e.currentTarget);
    } else if (e.key === "Escape" && (open || onCancel)) {
      e.preventDefault();
      e.stopPropagation();
      if (open) setDismissed(true);
      else onCancel!();
    } else if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      onSend();
    }
  };
  const follow = (box: HTMLTextAreaElement) => {
    if (box.selectionStart !== cursor) setDismissed(false);
    setCursor(box.selectionStart);
  };

  return (
    <div className="relative">
      <textarea
        autoFocus={autoFocus}
        data-testid={testId}
        data-own-escape={open || onCancel ? "" : undefined}
        value={value}
        rows={2}
        placeholder={placeholder}
        aria-label={label}
        aria-autocomplete="list"
        aria-controls={open ? listId : undefined}
        aria-activedescendant={open ? `${listId}-${chosen}` : undefined}
        onChange={(e) => {
          onChange(e.target.value);
          setActive(0);
          setDismissed(false);
          setCursor(e.target.selectionStart);
        }}
        onSelect={(e) => follow(e.currentTarget)}
        onKeyDown={onKeys}
        onBlur={() => setCursor(null)}
        className={className}
      />
      {open && (
        <ul id={listId} role="listbox" data-testid="sugestoes-de-mencao" className="absolute bottom-full left-0 z-10 mb-1 w-64 rounded-md border border-border bg-popover p-1 text-sm text-popover-foreground shadow-lg">
          {matches.map((p, i) => (
            <li
              key={p.email}
              id={`${listId}-${i}`}
              role="option"
              aria-selected={i === chosen}
              data-testid="sugestao-de-mencao"
              // Chosen before the box loses its focus.
              onMouseDown={(e) => {
                e.preventDefault();
                const box = e.currentTarget.closest("div")?.querySelector("textarea");
                if (box) choose(p, box);
              }}
              className={`cursor-pointer rounded px-2 py-1 ${i === chosen ? "bg-accent text-accent-foreground" : ""}`}
            >
              <span className="font-medium">{p.name}</span> <span className="text-xs text-muted-foreground">{p.email}</span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
