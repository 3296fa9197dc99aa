import { readMeetingCost, usdText } from "./cost";

describe("a meeting's cost as the server sends it", () => {
  it.each([
    [null, null],
    ["12", null],
    [[1, 2], null],
    [{}, { total: null, mine: null, others: null, parts: [] }],
    [{ total: "3", mine: 1, parts: "x" }, { total: null, mine: 1, others: null, parts: [] }],
    [
      {
        total: 0.42,
        mine: 0.3,
        others: 0.12,
        extra: true,
        parts: [
          { part: "transcription", unit: "audio_seconds", quantity: 1800, usd: 0.3, mineUsd: 0.3, shared: true },
          { unit: "tokens", usd: 1 },
          { part: "radar", usd: "0.1" },
        ],
      },
      {
        total: 0.42,
        mine: 0.3,
        others: 0.12,
        parts: [
          { part: "transcription", unit: "audio_seconds", quantity: 1800, usd: 0.3, mineUsd: 0.3, shared: true },
          { part: "radar", unit: "", quantity: null, usd: null, mineUsd: null, shared: false },
        ],
      },
    ],
  ])("%j reads as %j", (sent, read) => {
    expect(readMeetingCost(sent)).toEqual(read);
  });

  it.each([
    [12.5, "en-US", "$12.50"],
    [0, "en-US", "$0.00"],
    [0.004, "en-US", "< $0.01"],
    [0.006, "en-US", "$0.01"],
    [1234.5, "pt-BR", "US$\u00a01.234,50"],
  ])("%f dollars in %s read %s", (usd, locale, text) => {
    expect(usdText(usd, locale)).toBe(text);
  });
});
