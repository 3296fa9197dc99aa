import * as Tooltip from "@radix-ui/react-tooltip";
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { AuthProvider } from "../auth/AuthProvider";
import { answer, callsOf, fail, settled } from "../test/fakeBridge";
import { BackupCard } from "./BackupCard";
import { backupSize } from "./format";

const BACKUPS = [
  { id: "bk-2", createdAt: "2026-03-04T15:30:00Z", sizeBytes: 1_572_864 },
  { id: "bk-1", createdAt: "2026-03-01T09:05:00Z", sizeBytes: 500 },
];

function renderCard() {
  render(
    <Tooltip.Provider>
      <AuthProvider>
        <BackupCard />
      </AuthProvider>
    </Tooltip.Provider>,
  );
}

async function open() {
  answer("current_session", { name: "Ana Souza", email: "ana@velmora.com" });
  renderCard();
  const user = userEvent.setup();
  await user.click(await screen.findByRole("button", { name: "Backup" }));
  return user;
}

// Resolved by the test, to hold a command while it runs.
function pending<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((ok, no) => {
    resolve = ok;
    reject = no;
  });
  return { promise, resolve, reject };
}

describe("backup card", () => {
  it.each([
    [500, "kb", "1"],
    [0, "kb", "1"],
    [1_048_575, "kb", "1024"],
    [1_572_864, "mb", "1.5"],
  ])("%d bytes show as %s %s", (bytes, unit, value) => {
    expect(backupSize(bytes, "en")).toEqual({ unit, value });
  });

  it("lists the saved backups with their sizes, or says there are none", async () => {
    answer("backup_list", BACKUPS);
    await open();
    const list = await screen.findByRole("list", { name: "Saved backups" });
    expect(within(list).getAllByRole("listitem")).toHaveLength(2);
    expect(within(list).getByText("1.5 MB")).toBeInTheDocument();
    expect(within(list).getByText("1 KB")).toBeInTheDocument();
    expect(screen.getByText(/encrypted on this computer.*3 most recent, under ana@velmora.com/)).toBeInTheDocument();
  });

  it("says so when there is no backup yet", async () => {
    answer("backup_list", []);
    await open();
    expect(await screen.findByText("No backups yet.")).toBeInTheDocument();
  });

  it("backs up now, with every button disabled while it runs", async () => {
    answer("backup_list", BACKUPS.slice(1));
    const running = pending<unknown>();
    answer("backup_create", () => running.promise);
    const user = await open();
    await screen.findByRole("list", { name: "Saved backups" });
    await user.click(screen.getByRole("button", { name: "Back up now" }));
    expect(screen.getByRole("button", { name: "Backing up…" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Restore" })).toBeDisabled();
    await act(async () => running.resolve(BACKUPS));
    expect(await screen.findByText("Backup made.")).toBeInTheDocument();
    expect(screen.getAllByRole("button", { name: "Restore" })).toHaveLength(2);
  });

  it("restores after a confirmation that names the date, and blocks the card meanwhile", async () => {
    answer("backup_list", BACKUPS);
    const running = pending<null>();
    answer("backup_restore", () => running.promise);
    const user = await open();
    await screen.findByRole("list", { name: "Saved backups" });
    await user.click(screen.getAllByRole("button", { name: "Restore" })[1]);
    const dialog = screen.getByRole("dialog", { name: "Restore this backup?" });
    expect(within(dialog).getByText(/replaced by the backup of 03\/01\/2026/)).toBeInTheDocument();
    expect(callsOf("backup_restore")).toHaveLength(0);
    await user.click(within(dialog).getByRole("button", { name: "Restore" }));
    expect(callsOf("backup_restore")).toEqual([{ command: "backup_restore", args: { id: "bk-1" } }]);
    expect(screen.getByRole("button", { name: "Back up now" })).toBeDisabled();
    for (const b of screen.getAllByRole("button", { name: "Restore" })) expect(b).toBeDisabled();
    await act(async () => running.resolve(null));
    expect(await screen.findByText("Backup restored.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Back up now" })).toBeEnabled();
  });

  it("shows a failure in words, falling back to the general text", async () => {
    answer("backup_list", []);
    fail("backup_create", "backup_outdated");
    const user = await open();
    await screen.findByText("No backups yet.");
    await user.click(screen.getByRole("button", { name: "Back up now" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("The server does not keep backups yet.");
    fail("backup_create", "500");
    await user.click(screen.getByRole("button", { name: "Back up now" }));
    await waitFor(() => expect(screen.getByRole("alert")).toHaveTextContent("The backup did not work. Try again."));
  });

  it("is not offered before sign-in", async () => {
    answer("current_session", null);
    renderCard();
    await act(async () => {
      await settled();
    });
    expect(screen.queryByRole("button", { name: "Backup" })).not.toBeInTheDocument();
  });
});
