import { act, fireEvent, render, screen } from "@testing-library/react";
import { answer, callsOf, emit, fail, settled } from "../test/fakeBridge";
import { UPDATER_PROGRESS_EVENT } from "../lib/updater";
import { progressAfter, UpdateDialog } from "./UpdateDialog";

async function settle() {
  await act(async () => {
    await settled();
  });
}

describe("update prompt", () => {
  it("stays hidden when there is no update or the check fails", async () => {
    fail("plugin:updater|check", "offline");
    const { container } = render(<UpdateDialog />);
    await settle();
    expect(container).toBeEmptyDOMElement();
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("follows the download and restarts the app", async () => {
    answer("plugin:updater|check", { version: "1.0.28" });
    let finish: () => void = () => undefined;
    answer("plugin:updater|download_and_install", () => new Promise<void>((r) => (finish = r)));
    answer("plugin:process|restart", null);
    render(<UpdateDialog />);
    await settle();
    expect(screen.getByRole("dialog")).toHaveTextContent("Version 1.0.28 is ready to install.");
    fireEvent.click(screen.getByRole("button", { name: "Update now" }));
    await settle();
    act(() => {
      emit(UPDATER_PROGRESS_EVENT, { event: "Started", data: { contentLength: 400 } });
      emit(UPDATER_PROGRESS_EVENT, { event: "Progress", data: { chunkLength: 130 } });
    });
    expect(screen.getByRole("progressbar")).toHaveAttribute("aria-valuenow", "33");
    expect(screen.queryByRole("button")).toBeNull();
    await act(async () => finish());
    await settle();
    expect(callsOf("plugin:process|restart")).toHaveLength(1);
  });

  it("a failed restart shows the detail with its prefix, and retry and manual download", async () => {
    answer("plugin:updater|check", { version: "1.0.28" });
    answer("plugin:updater|download_and_install", null);
    fail("plugin:process|restart", new Error("exec negado"));
    answer("open_manual_download", null);
    render(<UpdateDialog />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Update now" }));
    await settle();
    expect(screen.getByLabelText("Error details")).toHaveTextContent("relaunch: exec negado");
    fireEvent.click(screen.getByRole("button", { name: "Download in the browser" }));
    expect(callsOf("open_manual_download")).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await settle();
    expect(callsOf("plugin:updater|download_and_install")).toHaveLength(2);
  });

  it("a failed installation says its reason in the interface's language and keeps the core's sentence as the detail", async () => {
    answer("plugin:updater|check", { version: "1.0.28" });
    fail("plugin:updater|download_and_install", { code: "signature", message: "a assinatura da atualização não foi aceita: chave diferente" });
    render(<UpdateDialog />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Update now" }));
    await settle();
    expect(screen.getByTestId("motivo-da-atualizacao")).toHaveTextContent("The update's signature was not accepted.");
    expect(screen.getByLabelText("Error details")).toHaveTextContent(/^a assinatura da atualização não foi aceita: chave diferente$/);
  });

  it("without a content length the bar has no value until it finishes", () => {
    let p = progressAfter({ total: 0, downloaded: 0, percent: null }, { event: "Started", data: { contentLength: 0 } });
    p = progressAfter(p, { event: "Progress", data: { chunkLength: 500 } });
    expect(p.percent).toBeNull();
    expect(progressAfter(p, { event: "Finished" }).percent).toBe(100);
    const over = progressAfter({ total: 100, downloaded: 90, percent: 90 }, { event: "Progress", data: { chunkLength: 50 } });
    expect(over.percent).toBe(100);
  });
});
