// Pages of the floating windows. Each window is transparent until its page has something to show;
// the mascot, the invitation prompts and the tips column fill these in.

export function BuddyPage() {
  return <div data-janela="buddy" />;
}

export function InvitePage() {
  return <div data-janela="invite" />;
}

export function CopilotToastsPage() {
  return <div data-janela="copilot-toasts" />;
}
