// Loading, storing and moving a card in a kanban board of 10,000 cards in 10 columns, in
// Debian's Chromium, each beside its baseline (Yjs's own apply and encode of the same document;
// a frame's budget for a move). Each in a fresh page, several runs; prints the median and the worst.
//   cd web && node bench/run-kanban-board.mjs [--runs 5]
import { runBenchPage } from "./servePage.mjs";

const at = process.argv.indexOf("--runs");
await runBenchPage("kanban-board.html", ["load", "store", "move"], at > 0 ? Number(process.argv[at + 1]) : 5);
