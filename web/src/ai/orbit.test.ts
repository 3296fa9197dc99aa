import { orbitDot, orbitDots } from "./orbit";

describe("the waiting animation's dots", () => {
  it("places each of the 14 dots by its formulas", () => {
    expect(orbitDots()).toHaveLength(14);
    expect(orbitDot(0)).toEqual({
      angle: 0,
      near: 2.5,
      far: 9,
      turnS: 3.1,
      clockwise: true,
      driftS: 1.9,
      delayS: -0,
      size: 2.6,
      opacity: 1 - (9 / 16) * 0.45,
    });
    const d7 = orbitDot(7);
    expect(d7.angle).toBeCloseTo(242.5); // 962.5 mod 360
    expect(d7.near).toBeCloseTo(2.5 + 3 * 1.2);
    expect(d7.far).toBe(10); // 9 + 21 mod 5
    expect(d7.turnS).toBeCloseTo(3.1 + 2 * 0.47);
    expect(d7.clockwise).toBe(false);
    expect(d7.driftS).toBeCloseTo(1.9);
    expect(d7.delayS).toBeCloseTo(-2.59);
    expect(d7.size).toBe(1.9);
    const d13 = orbitDot(13);
    expect(d13.angle).toBeCloseTo(347.5); // 1787.5 mod 360
    expect(d13.far).toBe(13); // 9 + 39 mod 5
    expect(d13.opacity).toBeCloseTo(1 - (13 / 16) * 0.45);
    expect(orbitDot(10).size).toBe(2.6);
  });
});
