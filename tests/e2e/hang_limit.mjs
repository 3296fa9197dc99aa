// How long an end-to-end run waits before it calls something hung, and what it does when this
// machine lacks a tool it needs (as tests/support/hang_limit.hpp and skip_outside_ci.hpp do for
// the C++ tests).
//
// A limit written beside a wait is what an idle machine needs with room to spare; `hangLimit`
// multiplies it by ZEL_TEST_TIME_SCALE (10 unless set), so only a program that hangs reaches it,
// however busy the machine is. A wait's limit never measures speed.

const DEFAULT_TIME_SCALE = 10;

export const timeScale = (() => {
  const value = Number(process.env.ZEL_TEST_TIME_SCALE);
  return Number.isFinite(value) && value > 0 ? value : DEFAULT_TIME_SCALE;
})();

/** The written limit `ms` of a wait, as long as this run lets it last. */
export function hangLimit(ms) {
  return Math.round(ms * timeScale);
}

/** Whether this run is CI's (CI=true, which .ci/run sets), where tools/setup.sh installed every tool. */
export const inCi = !["", "0", "false"].includes(process.env.CI ?? "");

/**
 * Ends the run for want of a tool (a program, a helper the build makes): exit 77, which CTest
 * reports as skipped, on a developer's machine; a failure in CI.
 */
export function skipRun(reason) {
  if (inCi) {
    console.error(`CI has every tool (tools/setup.sh installs them and the build makes its helpers), yet: ${reason}`);
    process.exit(1);
  }
  console.log(`skipped: ${reason}`);
  process.exit(77);
}
