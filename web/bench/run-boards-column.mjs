// The boards column in Debian's Chromium, each case in a fresh page, several runs in turns;
// prints the median, the 99th percentile and the worst of each figure.
// - Its tree of 5,000 boards in 500 folders, built and first painted with every folder closed
//   (what opening the module draws) and with every folder open, beside a bare list of the same
//   5,500 rows: tree-closed, tree-open, tree-bare.
// - As the number of boards grows (10,000, 100,000, 1,000,000): the core's answer to the board
//   list through the page's channel, the shared list, the column's tree built and drawn, to the
//   first painted frame, beside the floor of the same work (the answer parsed, the titles
//   sorted, a screenful drawn): 10k, 100k, 1M. What the core does per board is measured by
//   bench_boards (BM_BoardListGrowth, BM_BoardFolders*).
//   cd web && node bench/run-boards-column.mjs [--runs 3] [case ...]   (every case when none is named)
import { runBenchPage } from "./servePage.mjs";

const CASES = ["tree-closed", "tree-open", "tree-bare", "10k", "100k", "1M"];
const at = process.argv.indexOf("--runs");
const named = process.argv.slice(2).filter((a, i, all) => a !== "--runs" && all[i - 1] !== "--runs");
for (const c of named) if (!CASES.includes(c)) throw new Error(`caso desconhecido: ${c} (${CASES.join(", ")})`);
await runBenchPage("boards-column.html", named.length > 0 ? named : CASES, at > 0 ? Number(process.argv[at + 1]) : 3);
