// The program restarting itself, in the real program's headless shell against the fake backend
// and a private PulseAudio daemon, driven by Chromium as a Mac's browser (only there does the
// audio card offer the restart): the microphone (a silent null source) brings the silent
// warning, its "Restart ZEL" ends the run in order and starts the program again in the same
// process, whose new page signs in and still lists a meeting made before.
// A machine without the PulseAudio tools or espeak-ng skips the run (exit 77) with its reason.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there).
import { Skip, endStepRun, startPulse } from "./pulse.mjs";
import { check, createMeeting, freshPage, hangLimit, launchBackend, launchBrowser, launchProgram, mustCall, stepRunner, waitSignedIn } from "./support.mjs";

const run = stepRunner();
const { step } = run;
const MAC = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36";

let browser;
let page;
let pulse;
let error = null;
try {
  pulse = startPulse();
  if (pulse.skip) throw new Skip(pulse.skip);
  const backend = await launchBackend("reinicio");
  const program = await launchProgram("reinicio", backend.url, pulse.env);
  const firstPid = program.child.pid;
  browser = await launchBrowser();
  page = await freshPage(browser, { viewport: { width: 1280, height: 800 }, userAgent: MAC });
  await page.goto(program.url);
  await step("signs in through the browser", () => waitSignedIn(page));

  const title = `Reinicio E2E ${Date.now()}`;
  const meetingId = await createMeeting(page, title);

  let nextUrl = "";
  await step("the silent microphone's warning restarts the program", async () => {
    await page.getByTestId("cartao-audio").click();
    const warning = page.getByTestId("microfone-mudo");
    await warning.waitFor({ timeout: hangLimit(30000) });
    const restarted = program.next("ZEL_HEADLESS_URL");
    await warning.getByRole("button", { name: "Restart ZEL" }).click();
    nextUrl = await restarted;
    check(nextUrl !== program.url, "the address did not change: the run was not started again");
    check(program.child.exitCode === null, `the program ended (${program.child.exitCode}) instead of starting again`);
    check(program.child.pid === firstPid, "the restart is another process");
  });

  await step("the new run's page signs in and lists the meeting made before", async () => {
    await page.goto(nextUrl);
    await waitSignedIn(page);
    const listed = await mustCall(page, "list_meetings", {});
    const ids = (listed?.items ?? []).map((m) => m.id);
    check(ids.includes(meetingId), `the meeting made before the restart is missing: ${JSON.stringify(listed).slice(0, 300)}`);
  });
} catch (e) {
  error = e;
}
await endStepRun(run, { error, page, shot: "restart-failure.png", browser, pulse });
