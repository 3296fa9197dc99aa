// How long an interface test waits before it calls something hung. A limit written beside a wait
// is what an idle machine needs with room to spare; it is multiplied by ZEL_TEST_TIME_SCALE (10
// unless set), as the core's tests and the end-to-end runs do (tests/support/hang_limit.hpp), so
// only a test whose condition never comes reaches it, however busy the machine is.
const DEFAULT_TIME_SCALE = 10;

export const timeScale = (() => {
  const value = Number(process.env.ZEL_TEST_TIME_SCALE);
  return Number.isFinite(value) && value > 0 ? value : DEFAULT_TIME_SCALE;
})();

/** The written limit `ms` of a wait, as long as this run lets it last. */
export function hangLimit(ms: number): number {
  return Math.round(ms * timeScale);
}
