// Merges document updates for the fake backend's board documents with the interface's own
// Yjs: base64 updates on standard input, one a line; one base64 update holding all of them on
// standard output. The first argument is the interface's folder (where its packages are).
const path = require("node:path");
const { createRequire } = require("node:module");
const Y = createRequire(path.join(process.argv[2], "package.json"))("yjs");

let input = "";
process.stdin.setEncoding("utf8");
process.stdin.on("data", (chunk) => (input += chunk));
process.stdin.on("end", () => {
  const updates = input
    .split("\n")
    .filter((line) => line.trim() !== "")
    .map((line) => new Uint8Array(Buffer.from(line.trim(), "base64")));
  const merged = updates.length === 0 ? new Uint8Array() : Y.mergeUpdates(updates);
  process.stdout.write(Buffer.from(merged).toString("base64"));
});
