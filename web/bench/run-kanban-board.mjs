// Opening a kanban board of 1,000 and of 10,000 cards in 10 columns (the core's answer through
// the page's channel to the first painted card), storing and moving a card in one of 10,000, in
// Debian's Chromium, each beside its baseline (the same answer parsed, decoded and applied by
// Yjs alone; Yjs's own encode of the same document; a frame's budget for a move). Each in a fresh
// page, several runs in turns; prints the median and the worst.
//   cd web && node bench/run-kanban-board.mjs [--runs 5]
import { runBenchPage } from "./servePage.mjs";

const at = process.argv.indexOf("--runs");
await runBenchPage("kanban-board.html", ["open-1000", "open-10000", "store", "move"], at > 0 ? Number(process.argv[at + 1]) : 5);
