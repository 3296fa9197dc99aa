#!/usr/bin/env python3
"""CPU and wall time of the real program's start, up to its first answered command.

  python3 bench/startup.py build/release/zel-desktop [--runs 15] [--fake-backend PATH] [--beside OTHER]

Each run starts `zel-desktop --headless` against the fake backend (started once, beside the
program's build: tools/zel-fake-backend) with an in-memory keychain, waits for the page
address, sends `app_version` over the page socket and, the moment the answer arrives, reads
the process's CPU time across all its threads, the threads it has, and the wall time since the
start, and which threads those are by name. Usual starts reuse the data directory of an earlier
run; first starts create it.

CPU is read three ways: `cpu` is the process's CPU clock (every thread, those that already ended
too, in ns); `stat` the kernel's total in clock ticks of 10 ms; `live` the sum over the threads
still running, from their scheduler statistics. Beside them runs the baseline: the bare start of
a process (python's own start of /bin/true, waited for, its rusage), the floor any program pays.

--beside runs another build of the program (the one before a change, say) in turn with this
one, so both see the same machine.

Print the machine's load next to the figures: on a loaded machine the wall time waits for the
CPU, while the CPU time stays what the start costs.
"""
import argparse, os, shutil, statistics, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from startup_memory import env_for, first_answer, stop  # noqa: E402

TICK_MS = 1000 / os.sysconf("SC_CLK_TCK")


def stat_cpu_ms(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * TICK_MS  # utime + stime


def process_cpu_ms(pid):
    """The process's CPU clock: every thread, those that already ended too, in ns."""
    return time.clock_gettime(((~pid) << 3) | 2) * 1000  # the kernel's process clock, CPUCLOCK_SCHED


def live_cpu_ms(pid):
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total / 1e6


def threads(pid):
    """The threads alive, by name ("zel-worker": 2, …)."""
    names = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        names[name] = names.get(name, 0) + 1
    return names


def one_start(exe, home, backend_url):
    env = env_for(home)
    env["ZEL_BACKEND_URL"] = backend_url
    t0 = time.monotonic()
    p = subprocess.Popen([exe, "--headless"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
    try:
        url = next(line.split("=", 1)[1].strip() for line in p.stdout if line.startswith("ZEL_HEADLESS_URL="))
        sock = first_answer(url)
        wall = (time.monotonic() - t0) * 1000
        names = threads(p.pid)
        reading = {"wall": wall, "cpu": process_cpu_ms(p.pid), "stat": stat_cpu_ms(p.pid), "live": live_cpu_ms(p.pid),
                   "threads": sum(names.values()), "names": names}
        sock.close()
    finally:
        stop(p)
    return reading


def bare_start():
    t0 = time.monotonic()
    pid = os.posix_spawn("/bin/true", ["/bin/true"], os.environ)
    _, _, usage = os.wait4(pid, 0)
    cpu = (usage.ru_utime + usage.ru_stime) * 1000
    return {"wall": (time.monotonic() - t0) * 1000, "cpu": cpu, "stat": cpu, "live": cpu, "threads": 1, "names": {"true": 1}}


def summary(title, runs):
    def line(key, unit):
        v = sorted(r[key] for r in runs)
        return f"{key} median {statistics.median(v):.1f} {unit} (min {v[0]:.1f}, p90 {v[int(len(v) * 0.9) - 1]:.1f}, max {v[-1]:.1f})"
    print(f"{title}, {len(runs)} runs:")
    print("  " + line("wall", "ms"))
    print("  CPU " + line("cpu", "ms") + "   [all threads, those ended too: the process's CPU clock]")
    print("  CPU " + line("stat", "ms") + "   [all threads, 10 ms ticks]")
    print("  CPU " + line("live", "ms") + "   [threads still running]")
    counts = sorted(r["threads"] for r in runs)
    print(f"  threads at the first answer: median {statistics.median(counts):.0f} (min {counts[0]}, max {counts[-1]})")
    # The names seen most often, with their usual count.
    seen = {}
    for r in runs:
        for name, n in r["names"].items():
            seen.setdefault(name, []).append(n)
    print("  by name: " + ", ".join(f"{name} {statistics.median(ns):.0f}" + ("" if len(ns) == len(runs) else f" (in {len(ns)} runs)")
                                    for name, ns in sorted(seen.items())))


def main():
    parser = argparse.ArgumentParser(description="CPU and wall time of the start, to the first answer.")
    parser.add_argument("exe")
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--fake-backend", help="default: tools/zel-fake-backend beside the program")
    parser.add_argument("--beside", help="another build of the program, measured in turn with this one")
    args = parser.parse_args()
    exes = [os.path.abspath(args.exe)] + ([os.path.abspath(args.beside)] if args.beside else [])
    exe = exes[0]
    fake = args.fake_backend or os.path.join(os.path.dirname(exe), "tools", "zel-fake-backend")
    backend = subprocess.Popen([fake], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        backend_url = next(l.split("=", 1)[1].strip() for l in backend.stdout if l.startswith("ZEL_FAKE_BACKEND_URL="))
        print(f"load average at the start: {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
        first = {e: [] for e in exes}
        usual = {e: [] for e in exes}
        bare = []
        homes = {e: tempfile.mkdtemp(prefix="zel-bench-") for e in exes}
        try:
            for e in exes:
                one_start(e, homes[e], backend_url)  # the data directory of an earlier run
            # Interleaved, so every program and the baseline see the same machine.
            for _ in range(args.runs):
                for e in exes:
                    fresh = tempfile.mkdtemp(prefix="zel-bench-")
                    try:
                        first[e].append(one_start(e, fresh, backend_url))
                    finally:
                        shutil.rmtree(fresh, ignore_errors=True)
                    usual[e].append(one_start(e, homes[e], backend_url))
                bare.append(bare_start())
        finally:
            for h in homes.values():
                shutil.rmtree(h, ignore_errors=True)
        for e in exes:
            print(f"== {e}")
            summary("usual start (the data directory of an earlier run) to the first answer", usual[e])
            summary("first start (the store created) to the first answer", first[e])
        summary("baseline: the bare start of a process (/bin/true, to its end)", bare)
        print(f"load average at the end: {os.getloadavg()[0]:.1f}")
    finally:
        backend.terminate()
        backend.wait()


if __name__ == "__main__":
    main()
