// The meeting page, whose code loads the first time it is shown or ahead of that: starting a
// meeting (from the new-meeting dialog, the agenda, a prompt) then opens it at once instead of
// showing a spinner while its code loads, which in the desktop window's engine takes seconds on a
// busy machine.
import { lazyComponent } from "../lib/lazyComponent";

export const MeetingPage = lazyComponent(() => import("../meeting/MeetingPage").then((m) => m.MeetingPage));

/** Loads the meeting page's code now (once however often asked); a failure is only logged. */
export function preloadMeetingPage(): void {
  MeetingPage.preload().catch((e: unknown) => console.warn("[páginas] a página da reunião não carregou:", e));
}
