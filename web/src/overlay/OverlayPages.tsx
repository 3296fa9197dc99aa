// Pages of the floating windows, chosen by the window's label: the mascot, the invitation
// prompts and the column of copilot tips. Each window is transparent; the core sizes, places
// and shows it.
export { BuddyPage } from "./BuddyPage";
export { InvitePage } from "./InvitePage";
export { TipsColumn as CopilotToastsPage } from "./TipsColumn";
