// Pages of the floating windows, chosen by the window's label: the mascot, the invitation
// prompts and the column of copilot tips. Each window is transparent; the core sizes, places
// and shows it.
export { MascotPage } from "./MascotPage";
export { InvitePage } from "./InvitePage";
export { TipsColumn as CopilotToastsPage } from "./TipsColumn";
