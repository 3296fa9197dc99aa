// The meetings module in the real program (headless shell) against the fake backend, driven by
// Chromium: the home shows today's agenda (and a live room), the tree shows the general groups
// and the other meetings; the meeting of a live room joined here, and a meeting created from the
// dialog, are found in the list, the tree and through the palette; the created one is moved into a
// group by drag and drop, a meeting is deleted after the confirmation (from the list, and from its own
// page, which then goes back to the list), and a meeting that only the server holds is put into a
// group.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there).
import path from "node:path";
import { artifacts, callCore, check, freshPage, hangLimit, launchBrowser, startApp, stepRunner, stopAll, waitSignedIn } from "./support.mjs";

const run = stepRunner();
const { step } = run;

let browser;
let page;
try {
  const { appUrl, backendUrl } = await startApp("reunioes");
  browser = await launchBrowser();
  page = await freshPage(browser, { viewport: { width: 1280, height: 800 } });

  const tree = page.getByRole("tree", { name: "Meetings by client, project and group" });
  const treeRow = (key) => tree.locator(`[role="treeitem"][data-key="${key}"]`);
  const agenda = page.getByTestId("agenda");
  const homeEntry = page.getByTestId("barra-lateral").getByRole("button", { name: "Meetings", exact: true });
  const title = `Reunião E2E ${Date.now()}`;
  const joinedTitle = `Sala E2E ${Date.now()}`;
  let joinedId;

  await step("signs in and lands on the meetings' home", async () => {
    await page.goto(appUrl);
    await waitSignedIn(page);
    await page.getByTestId("inicio-reunioes").waitFor();
  });

  await step("the home shows today's agenda, opened at the meeting under way", async () => {
    await agenda.waitFor();
    const day = page.getByTestId("agenda-dia");
    await day.getByText("Diária do portal").waitFor();
    check(
      (await agenda.getByRole("button", { name: "Collapse the agenda" }).getAttribute("aria-expanded")) === "true",
      "a agenda deveria abrir sozinha com uma reunião em andamento",
    );
    await day.locator('[data-now-marker], [data-running="true"]').first().waitFor();
    await page.screenshot({ path: path.join(artifacts, "meetings-home.png") });
  });

  await step("a live room shows in the agenda", async () => {
    await agenda.getByText("Live", { exact: true }).first().waitFor({ timeout: hangLimit(30000) });
    await page.screenshot({ path: path.join(artifacts, "meetings-home-live.png") });
  });

  await step("the tree shows the general groups and the Other folder", async () => {
    await treeRow("#geral").waitFor();
    await treeRow("g:grupo-geral").waitFor();
    await treeRow("#outras").click();
    check((await treeRow("#outras").getAttribute("aria-expanded")) === "true", "a pasta Outras deveria abrir");
    await page.waitForTimeout(500);
    await page.screenshot({ path: path.join(artifacts, "meetings-tree.png") });
  });

  await step("a live room's meeting joins the list, the tree and the palette", async () => {
    const reply = await callCore(page, "join_live_meeting", { liveMeetingId: `sala-e2e-${Date.now()}`, title: joinedTitle });
    check(reply.ok !== undefined && reply.ok?.title === joinedTitle, `join_live_meeting respondeu ${JSON.stringify(reply)}`);
    joinedId = reply.ok.id;
    await homeEntry.click();
    await page.getByTestId("lista-reunioes").getByText(joinedTitle).waitFor();
    await treeRow("#outras").waitFor();
    if ((await treeRow("#outras").getAttribute("aria-expanded")) !== "true") await treeRow("#outras").click();
    await tree.locator('[role="treeitem"][data-kind="meeting"]', { hasText: joinedTitle }).waitFor();
    await page.keyboard.press("Control+k");
    const palette = page.getByTestId("paleta");
    await palette.getByRole("combobox", { name: "Search" }).fill(joinedTitle.slice(0, 16));
    await palette.locator('[role="option"][data-kind="meeting"]', { hasText: joinedTitle }).waitFor();
    await page.keyboard.press("Escape");
    await palette.waitFor({ state: "detached" });
  });

  await step("puts a server meeting in a general group", async () => {
    const id = `servidor-${Date.now()}`;
    const held = await fetch(`${backendUrl}/__fake/meetings`, {
      method: "POST",
      body: JSON.stringify({ id, title: `Reunião do servidor ${id}`, startedAtMs: Date.now() - 3_600_000, projectId: null }),
    });
    check(held.ok, "o servidor de mentira não guardou a reunião");
    const refresh = page.getByTestId("arvore-reunioes").getByRole("button", { name: "Refresh" });
    await refresh.click();
    await treeRow(`s:#outras:${id}`).waitFor({ timeout: hangLimit(30000) });
    // A meeting the server does not know is uploaded first (this machine has no copy of it
    // either), and the change sent once more is refused again.
    const unknown = await callCore(page, "set_meeting_group", { id: "nao-existe", groupId: "grupo-geral" });
    check(unknown.err === "nao_encontrada", `esperava nao_encontrada, veio ${JSON.stringify(unknown)}`);
    const moved = await callCore(page, "set_meeting_group", { id, groupId: "grupo-geral" });
    check(moved.err === undefined, `set_meeting_group falhou: ${JSON.stringify(moved)}`);
    if ((await treeRow("g:grupo-geral").getAttribute("aria-expanded")) !== "true") await treeRow("g:grupo-geral").click();
    await treeRow(`s:g:grupo-geral:${id}`).waitFor({ timeout: hangLimit(30000) });
    await refresh.click();
    await treeRow(`s:#outras:${id}`).waitFor({ state: "detached", timeout: hangLimit(30000) });
    await page.screenshot({ path: path.join(artifacts, "meetings-tree-server-grouped.png") });
  });

  await step("creates a meeting from the dialog and finds it in the tree and the palette", async () => {
    await homeEntry.click();
    await page.getByTestId("nova-reuniao-botao").click();
    const dialog = page.getByTestId("nova-reuniao");
    await dialog.getByRole("textbox", { name: "Title" }).fill(title);
    await dialog.getByRole("button", { name: "Start recording" }).click();
    await page.locator('[data-route^="meeting:"]').waitFor();
    await homeEntry.click();
    await page.getByTestId("inicio-reunioes").waitFor();
    await tree.locator('[role="treeitem"][data-kind="meeting"]', { hasText: title }).waitFor();
    await page.getByTestId("lista-reunioes").getByText(title).waitFor();
    await page.keyboard.press("Control+k");
    const palette = page.getByTestId("paleta");
    await palette.getByRole("combobox", { name: "Search" }).fill(title.slice(0, 14));
    await palette.locator('[role="option"][data-kind="meeting"]', { hasText: title }).waitFor();
    await page.screenshot({ path: path.join(artifacts, "meetings-palette.png") });
    await page.keyboard.press("Escape");
    await palette.waitFor({ state: "detached" });
  });

  await step("drags the meeting into a general group", async () => {
    const source = tree.locator('[role="treeitem"][data-kind="meeting"]', { hasText: title });
    await source.dragTo(treeRow("g:grupo-geral"));
    await treeRow("g:grupo-geral").click();
    await tree.locator(`[role="treeitem"][data-key^="m:g:grupo-geral:"]`, { hasText: title }).waitFor({ timeout: hangLimit(30000) });
    check((await tree.locator('[data-key^="m:#outras:"]', { hasText: title }).count()) === 0, "a reunião continua em Outras");
    await page.screenshot({ path: path.join(artifacts, "meetings-tree-moved.png") });
  });

  await step("deletes the meeting after the confirmation", async () => {
    const gone = title;
    await homeEntry.click();
    const list = page.getByTestId("lista-reunioes");
    const row = list.locator("[data-meeting-id]", { hasText: gone });
    await row.hover();
    await row.getByRole("button", { name: `Delete ${gone}` }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText("Delete this meeting?").waitFor();
    await dialog.getByText("It disappears from this computer and from the server").waitFor();
    await dialog.getByRole("button", { name: "Delete", exact: true }).click();
    await dialog.waitFor({ state: "detached" });
    await row.waitFor({ state: "detached" });
    check((await tree.locator('[role="treeitem"]', { hasText: gone }).count()) === 0, "a reunião apagada continua na árvore");
  });

  await step("deletes from the meeting's page and goes back to the list", async () => {
    // The server holds the joined meeting's copy, as after an upload: the deletion takes it too.
    const held = await fetch(`${backendUrl}/__fake/meetings`, {
      method: "POST",
      body: JSON.stringify({ id: joinedId, title: joinedTitle, startedAtMs: Date.now(), projectId: null }),
    });
    check(held.ok, "o servidor de mentira não guardou a reunião");
    await homeEntry.click();
    const list = page.getByTestId("lista-reunioes");
    await list.getByText(joinedTitle).click();
    const meetingPage = page.getByTestId("pagina-reuniao");
    await meetingPage.waitFor();
    check((await meetingPage.getAttribute("data-meeting-id")) === joinedId, "abriu outra reunião");
    await meetingPage.getByRole("button", { name: "Delete this meeting" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText("Delete this meeting?").waitFor();
    await dialog.getByRole("button", { name: "Delete", exact: true }).click();
    await page.getByTestId("inicio-reunioes").waitFor();
    await list.locator("[data-meeting-id]", { hasText: joinedTitle }).waitFor({ state: "detached" });
    check((await tree.locator('[role="treeitem"]', { hasText: joinedTitle }).count()) === 0, "a reunião apagada continua na árvore");
  });
} catch (e) {
  run.caught(e);
  await page?.screenshot({ path: path.join(artifacts, "meetings-failure.png") }).catch(() => undefined);
} finally {
  await stopAll(browser);
}
run.finish();
