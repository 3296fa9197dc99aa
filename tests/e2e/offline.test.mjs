// The backend going away while the program runs (headless shell, Chromium): each module's home
// then shows the shell's connection notice and the account's red dot, and the boards home says
// that its cards could not load ("… — offline") with a way to ask again, instead of showing
// nothing.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there).
import path from "node:path";
import { artifacts, check, freshPage, launchBackend, launchBrowser, startProgram, stepRunner, stopAll, waitSignedIn } from "./support.mjs";

const run = stepRunner();
const { step } = run;

let browser;
let page;
try {
  const backend = await launchBackend("sem-conexao");
  const appUrl = await startProgram("sem-conexao", backend.url);
  browser = await launchBrowser();
  page = await freshPage(browser, { viewport: { width: 1280, height: 800 } });
  const notice = page.getByTestId("aviso-sem-conexao");
  const rail = page.getByTestId("barra-dos-modulos");

  await step("signs in while the server answers: no notice, a green dot", async () => {
    await page.goto(appUrl);
    await waitSignedIn(page);
    await page.locator('[data-testid=status-servidor][data-status=online]').waitFor();
    check(!(await notice.isVisible()), "aviso com o servidor no ar");
  });

  await step("the server stops", async () => {
    const ended = new Promise((resolve) => backend.child.once("exit", resolve));
    backend.child.kill("SIGTERM");
    await ended;
  });

  const homes = [
    ["Chat", "inicio-do-chat"],
    ["Notes", "inicio-das-notas"],
    ["Boards", "inicio-dos-boards"],
    ["Meetings", "inicio-reunioes"],
  ];
  for (const [label, home] of homes) {
    await step(`the ${label} home shows the connection notice and the red dot`, async () => {
      await rail.getByRole("button", { name: new RegExp(`^${label}`) }).click();
      await page.getByTestId(home).waitFor();
      await notice.waitFor();
      await page.locator('[data-testid=status-servidor][data-status=offline]').waitFor();
      await page.screenshot({ path: path.join(artifacts, `offline-${label.toLowerCase()}.png`) });
    });
    if (label === "Boards") {
      await step("the boards home says its cards could not load, with Try again, and keeps what it had", async () => {
        // The boards and the notices came before the server stopped (the sidebar and the rail
        // read them); the cards are read by the home itself.
        const failed = page.getByTestId("secao-falhou");
        await failed.filter({ hasText: "Couldn't load your cards — offline" }).waitFor();
        check((await page.getByTestId("board-recente").count()) > 0, "os boards de antes sumiram");
        await failed.filter({ hasText: "Couldn't load your cards — offline" }).getByRole("button", { name: "Try again" }).click();
        await failed.filter({ hasText: "Couldn't load your cards — offline" }).waitFor();
      });
    }
  }
} catch (e) {
  run.caught(e);
  if (page) await page.screenshot({ path: path.join(artifacts, "offline-failure.png") }).catch(() => {});
} finally {
  await stopAll(browser);
}
run.finish();
