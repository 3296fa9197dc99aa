import * as Tooltip from "@radix-ui/react-tooltip";
import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import i18n from "i18next";
import { answer, callsOf, fail, settled } from "../test/fakeBridge";
import { COST_REFRESH_MS, MeetingCostBadge } from "./MeetingCost";

const COST = {
  total: 0.42,
  mine: 0.3,
  others: 0.12,
  parts: [
    { part: "transcription", unit: "audio_seconds", quantity: 1800, usd: 0.3, mineUsd: 0.3, shared: true },
    { part: "copilot", unit: "tokens", quantity: 12500, usd: 0.1, mineUsd: 0, shared: false },
    { part: "radar", unit: "calls", quantity: 3, usd: 0.02, mineUsd: 0, shared: false },
  ],
};

async function settle() {
  await act(async () => {
    await settled();
  });
}

function renderBadge(recording = false) {
  return render(
    <Tooltip.Provider delayDuration={0}>
      <button type="button">before</button>
      <MeetingCostBadge meetingId="m1" recording={recording} />
    </Tooltip.Provider>,
  );
}

const badge = () => screen.getByTestId("custo-da-reuniao");

async function openCard() {
  await userEvent.setup().hover(badge());
  await settle();
  return screen.findByTestId("cartao-flutuante");
}

afterEach(async () => {
  await act(() => i18n.changeLanguage("en"));
});

describe("the meeting's cost", () => {
  it.each([
    ["en", "Meeting cost: $0.42", ["Yours: $0.30 · Others: $0.12", "Transcription · 30 min of audio · shared$0.30", "Copilot · 12,500 tokens$0.10", "radar · 3 calls$0.02"]],
    ["pt", "Custo da reunião: US$\u00a00,42", ["Seu: US$ 0,30 · Dos outros: US$ 0,12", "Transcrição · 30 min de áudio · compartilhadoUS$ 0,30", "Copiloto · 12.500 tokensUS$ 0,10"]],
  ])("in %s shows the server's total and, on hover, whose it was and each part", async (lang, name, lines) => {
    await act(() => i18n.changeLanguage(lang));
    answer("meeting_cost", COST);
    renderBadge();
    await settle();
    expect(callsOf("meeting_cost")[0].args).toEqual({ meetingId: "m1" });
    expect(badge()).toHaveAccessibleName(name);
    const card = await openCard();
    for (const line of lines) expect(card).toHaveTextContent(line);
  });

  it.each([
    ["no cost", () => answer("meeting_cost", null)],
    ["an object without a total", () => answer("meeting_cost", { parts: [] })],
    ["a failed call", () => fail("meeting_cost", "sync_offline")],
  ])("with %s shows a dash and says the server has none yet", async (_, script) => {
    script();
    renderBadge();
    await settle();
    expect(badge()).toHaveTextContent("—");
    expect(await openCard()).toHaveTextContent("The server has no cost for this meeting yet.");
  });

  describe("asked again", () => {
    beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "setInterval", "clearTimeout", "clearInterval"] }));
    afterEach(() => vi.useRealTimers());
    const tick = (ms: number) => act(async () => vi.advanceTimersByTimeAsync(ms));

    it("every 15 seconds while the meeting records here, not otherwise, and whenever the pointer rests on it", async () => {
      answer("meeting_cost", COST);
      const view = renderBadge(false);
      await tick(0);
      await tick(4 * COST_REFRESH_MS);
      expect(callsOf("meeting_cost")).toHaveLength(1);
      fireEvent.pointerEnter(badge());
      await tick(0);
      expect(callsOf("meeting_cost")).toHaveLength(2);
      view.rerender(
        <Tooltip.Provider delayDuration={0}>
          <button type="button">before</button>
          <MeetingCostBadge meetingId="m1" recording />
        </Tooltip.Provider>,
      );
      await tick(COST_REFRESH_MS - 1);
      expect(callsOf("meeting_cost")).toHaveLength(2);
      await tick(1);
      expect(callsOf("meeting_cost")).toHaveLength(3);
      await tick(2 * COST_REFRESH_MS);
      expect(callsOf("meeting_cost")).toHaveLength(5);
    });
  });
});
