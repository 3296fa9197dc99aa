// People in the search palette, in the real program against the fake backend: the workspace's
// people are found by name, and choosing one shows the card the people directory holds for the
// address (its sector), while a person the directory does not know keeps what the workspace said.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there).
import path from "node:path";
import { artifacts, freshPage, hangLimit, launchBrowser, startApp, stepRunner, stopAll, waitSignedIn } from "./support.mjs";

const run = stepRunner();
const { step } = run;

let browser;
let page;
try {
  const { appUrl } = await startApp("pessoas");
  browser = await launchBrowser();
  page = await freshPage(browser, { viewport: { width: 1280, height: 800 } });
  const palette = page.getByTestId("paleta");
  const field = palette.getByRole("combobox", { name: "Search" });

  await step("signs in", async () => {
    await page.goto(appUrl);
    await waitSignedIn(page);
  });

  await step("finds a person of the workspace and shows the directory's card", async () => {
    await page.keyboard.press("Control+k");
    await field.fill("bruno");
    const person = palette.locator('[role="option"][data-kind="person"]', { hasText: "Bruno Lima" });
    await person.waitFor({ timeout: hangLimit(15000) });
    await person.click();
    const card = palette.getByTestId("cartao-pessoa");
    await card.getByText("Tecnologia").waitFor({ timeout: hangLimit(15000) });
    await card.getByText("bruno.lima@zel.app").waitFor();
    await page.screenshot({ path: path.join(artifacts, "search-person-card.png") });
    await card.getByRole("button", { name: "Back to the results" }).click();
    await person.waitFor();
  });

  await step("a client contact the directory does not know keeps the workspace's name and job title", async () => {
    await field.fill("carla");
    await palette.locator('[role="option"][data-kind="person"]', { hasText: "Carla Externa" }).click();
    const card = palette.getByTestId("cartao-pessoa");
    await card.getByText("The directory has no card for this person.").waitFor({ timeout: hangLimit(15000) });
    await card.getByText("CTO", { exact: true }).waitFor();
    await page.keyboard.press("Escape");
    await palette.waitFor({ state: "detached" });
  });
} catch (e) {
  run.caught(e);
  await page?.screenshot({ path: path.join(artifacts, "search-people-failure.png") }).catch(() => undefined);
} finally {
  await stopAll(browser);
}
run.finish();
