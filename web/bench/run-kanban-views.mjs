// Filtering, sorting and grouping 10,000 kanban cards with 20 properties on one keystroke, in
// Debian's Chromium, beside a plain sort of the same keys and a frame's budget. Each in a fresh
// page, several runs; prints the median and the worst.
//   cd web && node bench/run-kanban-views.mjs [--runs 5]
import { runBenchPage } from "./servePage.mjs";

const at = process.argv.indexOf("--runs");
await runBenchPage("kanban-views.html", ["keystroke"], at > 0 ? Number(process.argv[at + 1]) : 5);
