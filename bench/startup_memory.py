#!/usr/bin/env python3
"""Start-up and idle memory of the real program.

  python3 bench/startup_memory.py build/release/zel-desktop [runs]

Headless: time from exec to the first answered command (app_version over the page socket),
for a first start (a fresh data directory: the store is created) and for a usual start (the
data directory of an earlier run), and the idle resident and proportional set sizes. Desktop: the whole process tree (the program,
WebKit's web and network processes) idle with the main window, under a private Xvfb.
Each run uses a fresh data directory and an in-memory keychain.
"""
import base64, json, os, re, shutil, socket, statistics, subprocess, sys, tempfile, time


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


def desktop(exe, settle_s=15, attempts=4):
    # A display that is not ready in time makes the program fall back to headless (one process
    # and no window): such a run measures nothing and is tried again.
    for _ in range(attempts):
        gui = desktop_once(exe, settle_s)
        if gui is None or gui[1] > 1:
            return gui
    return None


def desktop_once(exe, settle_s):
    if not shutil.which("Xvfb"):
        return None
    home = tempfile.mkdtemp(prefix="zel-bench-")
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stderr=subprocess.DEVNULL)
    os.close(w)
    display = ":" + os.read(r, 16).decode().strip()
    os.close(r)
    try:
        p = subprocess.Popen([exe], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env_for(home, display))
        time.sleep(settle_s)
        pids = tree(p.pid)
        pss = sum(memory_kib(q, "Pss") for q in pids) / 1024
        p.terminate()
        p.wait(20)
        return pss, len(pids)
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(home, ignore_errors=True)


def main():
    exe = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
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
    gui = desktop(exe)
    if gui:
        print(f"desktop idle with the main window: PSS {gui[0]:.0f} MiB over {gui[1]} processes")


if __name__ == "__main__":
    main()
