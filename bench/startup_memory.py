#!/usr/bin/env python3
"""Start-up and idle memory of the real program.

  python3 bench/startup_memory.py build/release/zel-desktop [runs] [--desktop] [--settle S] [--maps]
                                  [--beside <another build's zel-desktop>]

Headless: time from exec to the first answered command (app_version over the page socket),
for a first start (a fresh data directory: the store is created) and for a usual start (the
data directory of an earlier run), and the idle resident and proportional set sizes.

Desktop: the whole process tree (the program, WebKit's web and network processes) idle with the
main window, under a private Xvfb, per process (PSS with its anonymous, file-backed and shared
parts), beside the same reading of bench/bare_window: one WebKit window showing a tiny page, set
up exactly as ours. Runs alternate between the two, so both see the same machine (the file-backed
part of PSS shrinks when other processes map the same libraries). Run as root, it also prints
"alone": PSS counting only the pages shared inside the tree and with its X server, from the
processes' page frames, which is what PSS reads on a machine where nothing else runs WebKit.
--maps prints each process's largest mappings. Each run uses a fresh data directory and an in-memory keychain.
"""
import argparse, array, base64, collections, json, os, re, shutil, socket, statistics, subprocess, sys, tempfile, time


def tree(pid):
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        try:
            for task in os.listdir(f"/proc/{p}/task"):
                with open(f"/proc/{p}/task/{task}/children") as f:
                    todo += [int(c) for c in f.read().split()]
        except OSError:
            pass
    return out


def memory_kib(pid, key):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def env_for(home, display=None):
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"), ZEL_KEYCHAIN="memory", ZEL_LOG="warn")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    if display:
        env["DISPLAY"] = display
        env["GDK_BACKEND"] = "x11"
    return env


def stop(p):
    """Ends a started program: asked first, killed when it does not end within 20 s."""
    p.terminate()
    try:
        p.wait(20)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()


def first_answer(url):
    m = re.match(r"http://127\.0\.0\.1:(\d+)/\?k=([^&\s]+)", url)
    port, key = int(m.group(1)), m.group(2)
    s = socket.create_connection(("127.0.0.1", port))
    nonce = base64.b64encode(os.urandom(16)).decode()
    s.sendall((f"GET /ipc?k={key}&w=main HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
               f"Connection: Upgrade\r\nSec-WebSocket-Key: {nonce}\r\nSec-WebSocket-Version: 13\r\n"
               f"Origin: http://127.0.0.1:{port}\r\n\r\n").encode())
    head = b""
    while b"\r\n\r\n" not in head:
        head += s.recv(4096)
    payload = json.dumps({"id": 1, "cmd": "app_version", "args": {}}).encode()
    mask = os.urandom(4)
    s.sendall(bytes([0x81, 0x80 | len(payload)]) + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))
    s.recv(4096)
    return s


def headless(exe, home=None):
    fresh = home is None
    home = home or tempfile.mkdtemp(prefix="zel-bench-")
    try:
        t0 = time.monotonic()
        p = subprocess.Popen([exe, "--headless"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             env=env_for(home), text=True)
        url = next(line.split("=", 1)[1].strip() for line in p.stdout if line.startswith("ZEL_HEADLESS_URL="))
        sock = first_answer(url)
        startup = (time.monotonic() - t0) * 1000
        time.sleep(2)
        rss, pss = memory_kib(p.pid, "Rss"), memory_kib(p.pid, "Pss")
        sock.close()
        p.terminate()
        p.wait(10)
        return startup, rss / 1024, pss / 1024
    finally:
        if fresh:
            shutil.rmtree(home, ignore_errors=True)


PAGE = os.sysconf("SC_PAGE_SIZE")
PFN_MASK = (1 << 55) - 1

# The processes of a desktop tree, by the name WebKit gives its helpers.
ROLES = (("UI", None), ("web", "WebKitWebProces"), ("network", "WebKitNetworkPr"))


def role_of(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            name = f.read().strip()
    except OSError:
        return None
    return next((role for role, comm in ROLES if comm == name), "UI")


def process_memory(pid):
    """PSS and its anonymous, file-backed and shared-memory parts (MiB) of one process."""
    keys = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 2 and parts[1].isdigit():
                    keys[parts[0].rstrip(":")] = int(parts[1]) / 1024
    except OSError:
        return None
    return {"pss": keys.get("Pss", 0), "anon": keys.get("Pss_Anon", 0), "file": keys.get("Pss_File", 0),
            "shmem": keys.get("Pss_Shmem", 0)}


def largest_mappings(pid, count=12):
    """The mappings with the most PSS (MiB), anonymous ones together as "[anon]"."""
    totals, current = {}, None
    try:
        with open(f"/proc/{pid}/smaps") as f:
            for line in f:
                if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
                    parts = line.split()
                    current = parts[5] if len(parts) > 5 else "[anon]"
                    current = os.path.basename(current) if current.startswith("/") else current
                elif line.startswith("Pss:"):
                    totals[current] = totals.get(current, 0) + int(line.split()[1]) / 1024
    except OSError:
        pass
    return sorted(totals.items(), key=lambda kv: -kv[1])[:count]


def resident_frames(pid):
    """The page frames of every resident page the process maps (a frame mapped twice, twice), or
    None when frame numbers are hidden (they need CAP_SYS_ADMIN)."""
    frames, ranges = [], []
    try:
        with open(f"/proc/{pid}/smaps") as f:
            for line in f:
                if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
                    start, end = (int(x, 16) for x in line.split()[0].split("-"))
                elif line.startswith("Rss:") and int(line.split()[1]) > 0:
                    ranges.append((start, end))
        with open(f"/proc/{pid}/pagemap", "rb") as pagemap:
            for start, end in ranges:
                pagemap.seek(start // PAGE * 8)
                entries = array.array("Q")
                entries.frombytes(pagemap.read((end - start) // PAGE * 8))
                frames += [e & PFN_MASK for e in entries if e >> 63]
    except OSError:
        return None
    return frames if any(frames) else None


def alone_pss(pids, also_sharing):
    """Each process's PSS (MiB) counting only the sharing among `pids` and `also_sharing` (the X
    server): what PSS reads when no other process on the machine maps the same pages. None when
    frame numbers are hidden."""
    frames = {q: resident_frames(q) for q in list(pids) + list(also_sharing)}
    if any(frames[q] is None for q in pids):
        return None
    count = collections.Counter(f for fs in frames.values() if fs for f in fs)
    return {q: sum(1 / count[f] for f in frames[q]) * PAGE / 2**20 for q in pids}


class Display:
    """A private Xvfb for one run."""

    def __enter__(self):
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                     pass_fds=(w,), stderr=subprocess.DEVNULL)
        os.close(w)
        self.name = ":" + os.read(r, 16).decode().strip()
        os.close(r)
        return self

    def __exit__(self, *_):
        self.xvfb.terminate()
        self.xvfb.wait()


def desktop_once(argv, settle_s, maps=False):
    """The tree's memory after `settle_s` seconds: {role: readings}, or None when the program
    did not open a window (one process only)."""
    home = tempfile.mkdtemp(prefix="zel-bench-")
    try:
        with Display() as display:
            argv = [a.replace("{home}", home) for a in argv]
            p = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 env=env_for(home, display.name))
            try:
                time.sleep(settle_s)
                pids = tree(p.pid)
                alone = alone_pss(pids, [display.xvfb.pid])
                readings = {}
                for q in pids:
                    role, mem = role_of(q), process_memory(q)
                    if role is None or mem is None:
                        continue
                    if maps:
                        print(f"  {role} ({q}): PSS {mem['pss']:.1f} MiB")
                        for name, mib in largest_mappings(q):
                            print(f"    {mib:7.1f}  {name}")
                    if alone:
                        mem["alone"] = alone[q]
                    total = readings.setdefault(role, collections.defaultdict(float))
                    for k, v in mem.items():
                        total[k] += v
                    total["count"] += 1
            finally:
                stop(p)
        return readings if len(pids) > 1 else None
    finally:
        shutil.rmtree(home, ignore_errors=True)


def desktop(argv, settle_s, attempts=4, maps=False):
    # A display that is not ready in time makes the program fall back to headless (one process
    # and no window): such a run measures nothing and is tried again.
    for _ in range(attempts):
        readings = desktop_once(argv, settle_s, maps)
        if readings:
            return readings
    return None


def bare_window(exe):
    """The baseline program, built next to the benchmarks."""
    path = os.environ.get("ZEL_BARE_WINDOW") or os.path.join(os.path.dirname(exe), "bench", "bare_window")
    return path if os.path.isfile(path) and os.access(path, os.X_OK) else None


def print_tree(title, runs):
    """Medians over the runs, per process and for the whole tree."""
    def tree_median(key):
        return statistics.median(sum(r[k][key] for k in r) for r in runs)
    alone = all("alone" in r[k] for r in runs for k in r)
    print(f"{title}: PSS {tree_median('pss'):.0f} MiB" +
          (f", {tree_median('alone'):.0f} MiB alone" if alone else "") + f" (median of {len(runs)} runs)")
    for role, _ in ROLES:
        got = [r[role] for r in runs if role in r]
        if not got:
            continue
        med = {k: statistics.median(g[k] for g in got) for k in ("pss", "anon", "file", "shmem", "alone")}
        count = max(g["count"] for g in got)
        print(f"  {role:8s} PSS {med['pss']:6.1f} MiB  anon {med['anon']:6.1f}  file {med['file']:6.1f}  "
              f"shmem {med['shmem']:4.1f}" + (f"  alone {med['alone']:6.1f}" if alone else "") +
              (f"  ({int(count)} processes)" if count > 1 else ""))


def desktop_report(exe, runs, settle_s, maps=False, baseline_wanted=True, beside=None):
    if not shutil.which("Xvfb"):
        print("desktop idle: Xvfb not found, not measured")
        return
    bare = bare_window(exe) if baseline_wanted else None
    ours, other, baseline = [], [], []
    # Interleaved, so all see the same machine: the file-backed part of PSS depends on what
    # other processes map the same libraries.
    for _ in range(runs):
        if (r := desktop([exe], settle_s, maps=maps)):
            ours.append(r)
        if beside and (r := desktop([beside], settle_s, maps=maps)):
            other.append(r)
        if bare and (r := desktop([bare, "{home}/bare"], settle_s, maps=maps)):
            baseline.append(r)
    if ours:
        print_tree(f"desktop idle with the main window, {settle_s} s after start", ours)
    if other:
        print_tree(f"the same, of {beside}", other)
    if baseline:
        print_tree("a bare WebKit window set up as ours (same environment, web context and view settings)", baseline)
    elif baseline_wanted and not bare:
        print("the bare window (bench/bare_window) is not built: no baseline")


def headless_report(exe, runs):
    results = [headless(exe) for _ in range(runs)]
    starts = sorted(r[0] for r in results)
    print(f"headless first start (fresh data directory) to the first answered command: "
          f"median {statistics.median(starts):.0f} ms (min {starts[0]:.0f}, max {starts[-1]:.0f}, {runs} runs)")
    home = tempfile.mkdtemp(prefix="zel-bench-")
    try:
        headless(exe, home)
        usual = sorted(headless(exe, home)[0] for _ in range(runs))
    finally:
        shutil.rmtree(home, ignore_errors=True)
    print(f"headless usual start (the data directory of an earlier run) to the first answered command: "
          f"median {statistics.median(usual):.0f} ms (min {usual[0]:.0f}, max {usual[-1]:.0f}, {runs} runs)")
    print(f"headless idle: RSS {statistics.median(r[1] for r in results):.1f} MiB, "
          f"PSS {statistics.median(r[2] for r in results):.1f} MiB")



def main():
    parser = argparse.ArgumentParser(description="Start-up and idle memory of the real program.")
    parser.add_argument("exe")
    parser.add_argument("runs", nargs="?", type=int, default=5)
    parser.add_argument("--desktop", action="store_true", help="only the desktop tree and its baseline")
    parser.add_argument("--settle", type=int, default=20, help="seconds from start to the desktop reading")
    parser.add_argument("--maps", action="store_true", help="print each process's largest mappings")
    parser.add_argument("--no-baseline", action="store_true", help="leave out the bare window")
    parser.add_argument("--beside", help="another build of the program, measured in turn with this one (desktop)")
    args = parser.parse_args()
    exe, runs = os.path.abspath(args.exe), args.runs
    if not args.desktop:
        headless_report(exe, runs)
    beside = os.path.abspath(args.beside) if args.beside else None
    desktop_report(exe, runs, args.settle, args.maps, not args.no_baseline, beside)


if __name__ == "__main__":
    main()
