// The meeting page's project picker fetches the projects from the server, in the real program
// against the fake backend: a server without the projects route is told in the workspace's own
// words, and the next fetch clears them and lists the server's project.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there).
import path from "node:path";
import { artifacts, createMeeting, fakeControls, freshPage, hangLimit, launchBrowser, openMeeting, startApp, stepRunner, stopAll, waitSignedIn } from "./support.mjs";

const run = stepRunner();
const { step } = run;

let browser;
let page;
try {
  const { appUrl, backendUrl } = await startApp("projetos");
  const fake = fakeControls(backendUrl);
  browser = await launchBrowser();
  page = await freshPage(browser, { viewport: { width: 1280, height: 800 } });
  const title = `Projetos E2E ${Date.now()}`;
  let menu;

  await step("signs in and opens a meeting", async () => {
    await page.goto(appUrl);
    await waitSignedIn(page);
    const meetingId = await createMeeting(page, title);
    await openMeeting(page, title, meetingId);
  });

  await step("a server without the projects route is told in the workspace's words", async () => {
    await fake("POST", "/__fake/once", { method: "GET", path: "/api/v1/workspace", status: 404, body: "" });
    await page.getByTestId("pilula-projeto").click();
    menu = page.getByRole("menu");
    await menu.getByRole("menuitem", { name: "Fetch projects from ZEL IAM" }).click();
    await menu.getByRole("alert").getByText("The server doesn't have the projects route yet. It needs updating.").waitFor({ timeout: hangLimit(15000) });
    await page.screenshot({ path: path.join(artifacts, "workspace-fetch-failed.png") });
  });

  await step("the next fetch clears the message and lists the server's project", async () => {
    await menu.getByRole("menuitem", { name: "Fetch projects from ZEL IAM" }).click();
    await menu.getByRole("alert").waitFor({ state: "detached", timeout: hangLimit(15000) });
    await menu.getByRole("menuitemcheckbox", { name: "Portal do cliente" }).waitFor();
  });
} catch (e) {
  run.caught(e);
  await page?.screenshot({ path: path.join(artifacts, "workspace-fetch-failure.png") }).catch(() => undefined);
} finally {
  await stopAll(browser);
}
run.finish();
