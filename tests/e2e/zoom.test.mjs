// The meeting page at 200 % zoom, in the real program's headless shell against the fake backend
// and a private PulseAudio daemon, driven by Chromium: a 1280 × 800 and a 1024 × 640 window at
// twice the size (the page lays out in 640 × 400 and 512 × 320 CSS pixels, as WCAG's reflow asks
// of a zoomed page): idle, recording, and recording with the transcript pinned open beside the
// notes. In each state every control can be brought into view and pressed where it shows (nothing
// clipped away or covered), no text is cut off without its full text at hand, and nothing needs
// scrolling sideways. Screenshots of every state are kept.
// A machine without the PulseAudio tools or espeak-ng skips the run (exit 77) with its reason.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there).
import path from "node:path";
import { pulseBrowserRun } from "./pulse.mjs";
import { artifacts, check, createMeeting, hangLimit, openMeeting, signedInPage, stepRunner } from "./support.mjs";

const run = stepRunner();
const { step } = run;

/**
 * What stands in the way on the page as it is now: controls that cannot be brought into view or
 * that something else covers, text cut off without its full text in a tooltip or a name, and
 * sideways scrolling. Runs in the page.
 */
function obstacles() {
  const found = [];
  const describe = (el) => {
    const id = el.getAttribute("data-testid") ?? el.getAttribute("aria-label") ?? el.textContent?.trim().slice(0, 40) ?? "";
    return `${el.tagName.toLowerCase()}${id ? ` «${id}»` : ""}`;
  };
  const shown = (el) => el.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true }) && el.getClientRects().length > 0;
  const clips = (el) => {
    const s = getComputedStyle(el);
    return s.overflowX !== "visible" || s.overflowY !== "visible";
  };
  // What of `el` can be seen: its box cut by the window and by every ancestor that clips.
  const seen = (el) => {
    const r = el.getBoundingClientRect();
    let box = { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    const cut = (c) => {
      box = { left: Math.max(box.left, c.left), top: Math.max(box.top, c.top), right: Math.min(box.right, c.right), bottom: Math.min(box.bottom, c.bottom) };
    };
    cut({ left: 0, top: 0, right: innerWidth, bottom: innerHeight });
    for (let a = el.parentElement; a; a = a.parentElement) if (clips(a)) cut(a.getBoundingClientRect());
    return { box, whole: r };
  };

  const controls = document.querySelectorAll(
    'button, a[href], input:not([type="hidden"]), select, textarea, [role="button"], [role="tab"], [role="switch"], [role="menuitem"], [role="combobox"], [contenteditable="true"], [tabindex]:not([tabindex="-1"])',
  );
  for (const el of controls) {
    if (!shown(el) || el.closest('[aria-hidden="true"], [inert]')) continue;
    if (el.matches('input[type="file"]')) continue;
    // Reachable: some scroll position shows it, uncovered (the bars at the page's foot stay over
    // whatever scrolls under them).
    let problem = null;
    for (const block of ["center", "start", "end"]) {
      el.scrollIntoView({ block, inline: "center" });
      const { box, whole } = seen(el);
      const width = box.right - box.left;
      const height = box.bottom - box.top;
      if (width < Math.min(8, whole.width) || height < Math.min(8, whole.height)) {
        problem = `out of reach: ${describe(el)} (${Math.round(whole.left)},${Math.round(whole.top)} ${Math.round(whole.width)}×${Math.round(whole.height)})`;
        continue;
      }
      const hit = document.elementFromPoint(box.left + width / 2, box.top + height / 2);
      problem = !hit || !(hit === el || el.contains(hit) || hit.contains(el)) ? `covered: ${describe(el)} under ${hit ? describe(hit) : "nothing"}` : null;
      if (problem === null) break;
    }
    if (problem) found.push(problem);
  }

  // Text cut off: an element holding text whose box cuts it (without an ellipsis and its text in
  // a tooltip or a name), or whose text runs out of a clipping ancestor that cannot scroll to it.
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  const holders = new Set();
  for (let n = walker.nextNode(); n; n = walker.nextNode()) if (n.textContent.trim() && n.parentElement) holders.add(n.parentElement);
  const named = (el) => {
    const text = el.textContent.trim();
    for (let a = el; a; a = a.parentElement) {
      if ((a.getAttribute("title") ?? "").includes(text) || (a.getAttribute("aria-label") ?? "").includes(text)) return true;
      if (a.matches("button, a, [role='button']")) break;
    }
    return false;
  };
  for (const el of holders) {
    if (!shown(el) || el.closest('[aria-hidden="true"], .sr-only, [inert]')) continue;
    const s = getComputedStyle(el);
    const overX = el.scrollWidth > el.clientWidth + 1 && s.overflowX !== "visible" && s.overflowX !== "auto" && s.overflowX !== "scroll";
    const overY = el.scrollHeight > el.clientHeight + 1 && s.overflowY !== "visible" && s.overflowY !== "auto" && s.overflowY !== "scroll";
    if ((overX && !(s.textOverflow === "ellipsis" && named(el))) || overY) {
      found.push(`text cut: ${describe(el)} (${el.scrollWidth}×${el.scrollHeight} in ${el.clientWidth}×${el.clientHeight})`);
      continue;
    }
    const r = el.getBoundingClientRect();
    for (let a = el.parentElement; a; a = a.parentElement) {
      const as = getComputedStyle(a);
      const fixed = (o) => o === "hidden" || o === "clip";
      // Inside a box that scrolls, what runs out of it is reached by scrolling.
      if (["auto", "scroll"].includes(as.overflowX) || ["auto", "scroll"].includes(as.overflowY)) break;
      if (!fixed(as.overflowX) && !fixed(as.overflowY)) continue;
      const c = a.getBoundingClientRect();
      const outX = fixed(as.overflowX) && (r.left < c.left - 1 || r.right > c.right + 1);
      const outY = fixed(as.overflowY) && (r.top < c.top - 1 || r.bottom > c.bottom + 1);
      if ((outX || outY) && !(s.textOverflow === "ellipsis" && named(el))) {
        found.push(`text cut by ${describe(a)}: ${describe(el)}`);
        break;
      }
    }
  }

  // One direction of scrolling: nothing wider than the window, no sideways scrolling inside.
  if (document.documentElement.scrollWidth > innerWidth + 1) found.push(`the page is ${document.documentElement.scrollWidth} wide in ${innerWidth}`);
  for (const el of document.querySelectorAll("*")) {
    const s = getComputedStyle(el);
    if ((s.overflowX === "auto" || s.overflowX === "scroll") && el.scrollWidth > el.clientWidth + 1 && !el.matches('[role="tablist"], .cm-scroller'))
      found.push(`scrolls sideways: ${describe(el)} (${el.scrollWidth} in ${el.clientWidth})`);
  }
  return [...new Set(found)];
}

await pulseBrowserRun(run, "zoom", { shot: "zoom-failure.png" }, async ({ browser, appUrl, pulse, showing }) => {
  const title = `Zoom E2E ${Date.now()}`;
  let meetingId = null;

  for (const [width, height] of [
    [1280, 800],
    [1024, 640],
  ]) {
    const size = `${width}x${height}`;
    // A window of width × height at 200 %: the page lays out in half the CSS pixels, drawn twice as large.
    const page = showing(await signedInPage(browser, appUrl, { viewport: { width: width / 2, height: height / 2 }, deviceScaleFactor: 2 }, size));
    meetingId ??= await createMeeting(page, title);
    const record = page.getByTestId("botao-gravar");
    const audit = async (where) => {
      await page.screenshot({ path: path.join(artifacts, `zoom-200-${where}-${size}.png`) });
      const found = await page.evaluate(obstacles);
      // The audit scrolled every control into view: back to the top for the next state.
      await page.evaluate(() => document.querySelectorAll("*").forEach((el) => el.scrollTop > 0 && (el.scrollTop = 0)));
      check(found.length === 0, `${where} at 200 % of ${size}:\n    ${found.join("\n    ")}`);
    };

    await step(`the meeting page at 200 % on ${size}`, async () => {
      await openMeeting(page, title, meetingId);
      await record.waitFor();
      await page.waitForFunction(() => document.querySelector('[data-testid="botao-gravar"]')?.disabled === false);
      await audit("meeting");
    }).catch(() => page.screenshot({ path: path.join(artifacts, `zoom-200-failed-meeting-${size}.png`) }));

    await step(`recording, with the transcript open, at 200 % on ${size}`, async () => {
      await record.click();
      await page.waitForFunction(() => document.querySelector('[data-testid="botao-gravar"]')?.getAttribute("aria-pressed") === "true", null, {
        timeout: hangLimit(30000),
      });
      await pulse.say("Bom dia a todos, vamos começar a reunião de hoje.");
      await page.getByTestId("tempo-gravando").waitFor();
      await audit("recording");
      // The transcript pinned open beside the notes, as while taking notes (loose, it lies over
      // the page until it is closed).
      await page.getByRole("button", { name: /Transcript/ }).click();
      await page.getByTestId("linhas-transcricao").locator("li").first().waitFor({ timeout: hangLimit(30000) });
      await page.getByTestId("fixar-transcricao").click();
      await page.locator('[data-testid="fixar-transcricao"][aria-pressed="true"]').waitFor();
      await audit("transcript");
      await page.getByTestId("fixar-transcricao").click();
      await page.keyboard.press("Escape");
      await record.click();
      await page.waitForFunction(() => document.querySelector('[data-testid="botao-gravar"]')?.getAttribute("aria-pressed") === "false");
    }).catch(() => page.screenshot({ path: path.join(artifacts, `zoom-200-failed-recording-${size}.png`) }));
    await page.context().close();
  }
});
