// The boards column as the number of boards grows (10,000, 100,000, 1,000,000): the core's
// answer to the board list through the page's channel, the shared list, the column's tree built
// and drawn, to the first painted frame, beside the floor of the same work (the answer parsed,
// the titles sorted, a screenful drawn). In Debian's Chromium, each in a fresh page, several
// runs in turns; prints the median and the worst. What the core does per board is measured by
// bench_boards (BM_BoardListGrowth, BM_BoardFolders*).
//   cd web && node bench/run-boards-growth.mjs [--runs 3]
import { runBenchPage } from "./servePage.mjs";

const at = process.argv.indexOf("--runs");
await runBenchPage("boards-growth.html", ["10k", "100k", "1M"], at > 0 ? Number(process.argv[at + 1]) : 3);
