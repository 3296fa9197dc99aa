// A module's side column: a search box whose results mix title matches (at once) with the
// module's full-text hits (200 ms after the last key), the module's buttons, and the tree below
// while the box is empty (kept mounted while results show).
import { Search, X, type LucideIcon } from "lucide-react";
import { useCallback, useMemo, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useDebouncedSearch } from "../lib/useDebouncedSearch";
import { VirtualList } from "../ui/VirtualList";
import {
  treeCandidates,
  fold,
  snippetParts,
  searchResults,
  type Hit,
  type Tree,
  type Candidate,
  type TreeItem,
  type SearchResult,
} from "./model";

/** When the full-text search runs after the last key. */
export const SEARCH_DELAY_MS = 200;
const RESULT_HEIGHT = 76;

export function Snippet({ snippet }: { snippet: string }) {
  return (
    <span className="line-clamp-2 text-xs text-muted-foreground" data-testid="trecho">
      {snippetParts(snippet).map((p, i) =>
        p.marked ? (
          <mark key={i} className="rounded-sm bg-yellow-200 px-0.5 text-foreground dark:bg-yellow-500/40">
            {p.text}
          </mark>
        ) : (
          <span key={i}>{p.text}</span>
        ),
      )}
    </span>
  );
}

export function SideColumn<I extends TreeItem>({
  ns,
  tree,
  search,
  openItem,
  onOpen,
  icon,
  iconOf,
  extras,
  buttons,
  moreResults,
  children,
}: {
  ns: string;
  tree: Tree<I> | null;
  search: (query: string) => Promise<Hit[]>;
  openItem: string | null;
  onOpen: (id: string) => void;
  icon: LucideIcon;
  iconOf?: (item: I) => LucideIcon;
  extras?: readonly Candidate<LucideIcon>[];
  buttons?: ReactNode;
  /** A second block of results under the title matches (null when it has none). */
  moreResults?: (query: string) => ReactNode | null;
  children?: ReactNode;
}) {
  const { t } = useTranslation();
  const [text, setText] = useState("");
  const query = text.trim();
  const searchLogged = useCallback(
    (q: string) =>
      search(q).catch((error: unknown) => {
        console.warn("[busca da coluna] falhou:", error);
        return [] as Hit[];
      }),
    [search],
  );
  const { results: hits } = useDebouncedSearch(query, searchLogged, { minLength: 1, delayMs: SEARCH_DELAY_MS });
  const untitled = t(`${ns}.untitled`);
  // The candidates (each item with its folder path) and their folded titles are made when a
  // search starts, not while the column only shows the tree (it opens with the module, and
  // thousands of items would hold its first frame back); then once per tree, not once per key,
  // so the title search stays quick with thousands of items.
  const searching = query !== "";
  const candidates = useMemo(
    () =>
      searching && tree
        ? treeCandidates(tree, untitled, (i) => iconOf?.(i) ?? icon, extras ?? [])
        : new Map<string, Candidate<LucideIcon>>(),
    [searching, tree, untitled, iconOf, icon, extras],
  );
  const folded = useMemo(() => new Map([...candidates.values()].map((c) => [c.id, fold(c.title)])), [candidates]);
  const results: SearchResult<LucideIcon>[] = useMemo(
    () => (query ? searchResults(query, candidates, hits, folded) : []),
    [query, candidates, hits, folded],
  );

  const extra = query && moreResults ? moreResults(query) : null;

  return (
    <div className="flex min-h-0 flex-1 flex-col gap-1" data-testid="coluna-lateral">
      <div className="flex shrink-0 items-center gap-1">
        <div className="relative min-w-0 flex-1">
          <Search className="pointer-events-none absolute left-2 top-1/2 h-3.5 w-3.5 -translate-y-1/2 text-muted-foreground" aria-hidden />
          <input
            type="search"
            data-testid="busca-da-coluna"
            value={text}
            onChange={(e) => setText(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Escape") {
                e.preventDefault();
                setText("");
              }
            }}
            placeholder={t("common.search")}
            aria-label={t(`${ns}.searchPlaceholder`)}
            title={t(`${ns}.searchPlaceholder`)}
            className="h-8 w-full rounded-md border border-border bg-background pl-7 pr-7 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring [&::-webkit-search-cancel-button]:hidden"
          />
          {text && (
            <button
              type="button"
              data-testid="limpar-busca"
              aria-label={t(`${ns}.clearSearch`)}
              title={t(`${ns}.clearSearch`)}
              onClick={() => setText("")}
              className="absolute right-1.5 top-1/2 -translate-y-1/2 rounded p-0.5 text-muted-foreground hover:text-foreground"
            >
              <X className="h-3.5 w-3.5" aria-hidden />
            </button>
          )}
        </div>
        {buttons && (
          <div className="flex shrink-0 items-center gap-1" data-testid="botoes-da-coluna" onClickCapture={() => setText("")}>
            {buttons}
          </div>
        )}
      </div>
      {query &&
        (results.length === 0 ? (
          extra ? null : (
          <p className="px-2 py-4 text-center text-sm text-muted-foreground" data-testid="sem-resultados">
            {t(`${ns}.noResults`)}
          </p>
          )
        ) : (
          <VirtualList
            role="list"
            data-testid="resultados-da-coluna"
            className="flex-1"
            count={results.length}
            rowHeight={RESULT_HEIGHT}
            renderRow={(i) => {
              const r = results[i];
              const Icon = r.icon;
              const isOpen = r.id === openItem;
              return (
                <div role="listitem" key={r.id} style={{ height: RESULT_HEIGHT }} className="py-0.5">
                  <button
                    type="button"
                    data-testid="resultado"
                    data-id={r.id}
                    aria-current={isOpen ? "page" : undefined}
                    onClick={() => onOpen(r.id)}
                    className={`flex h-full w-full flex-col gap-0.5 overflow-hidden rounded-md px-2 py-1 text-left ${
                      isOpen ? "bg-accent" : "hover:bg-accent/60"
                    }`}
                  >
                    <span className="flex items-center gap-1.5 text-sm">
                      <Icon className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />
                      <span className="truncate">{r.title}</span>
                    </span>
                    {r.path && <span className="truncate text-[11px] text-muted-foreground">{r.path}</span>}
                    {r.snippet && <Snippet snippet={r.snippet} />}
                  </button>
                </div>
              );
            }}
          />
        ))}
      {query && extra}
      <div hidden={query !== ""} className={query ? "hidden" : "flex min-h-0 flex-1 flex-col overflow-y-auto"}>
        {children}
      </div>
    </div>
  );
}
