#!/usr/bin/env python3
"""Start-up of korvath-client: the time from the start of the process until
the page is served (GET / answers 200 at the address of --url-file), and the
client process's own memory once it has started (of that one process: the
web view's processes are children and not counted). Memory is given three
ways, from /proc/PID/smaps_rollup: resident (Rss), proportional (Pss: pages
shared with other processes, such as the library pages that the web view's
processes map too, divided among them) and private (pages no other process
maps).

    bench/shell_startup.py --client build/src/client/korvath-client [--runs 20] [--window]
        [--floor build/bench/window_floor]

--window runs the client with its window (DISPLAY must name an X server, for
example under xvfb-run) and measures memory after the page has loaded in it.
--floor also measures, in the same run, a bare GTK window with a web view
(bench/window_floor.cpp) the same way: what any process showing a WebKitGTK
page takes here.
"""
import argparse, os, re, signal, statistics, subprocess, sys, tempfile, time, urllib.request


def memory_kib(pid):
    """Rss, Pss and private KiB of one process."""
    with open(f"/proc/{pid}/smaps_rollup") as rollup:
        fields = dict(re.findall(r"^(\w+):\s+(\d+) kB", rollup.read(), re.M))
    private = int(fields["Private_Clean"]) + int(fields["Private_Dirty"])
    return int(fields["Rss"]), int(fields["Pss"]), private


def wait_for(condition, limit=30):
    deadline = time.time() + limit
    while not condition():
        if time.time() > deadline:
            raise TimeoutError("the program did not get there in time")
        time.sleep(0.05)


def stop(process):
    process.send_signal(signal.SIGTERM)
    process.wait(timeout=20)


def one_run(client, window):
    with tempfile.TemporaryDirectory() as home:
        url_file = os.path.join(home, "url")
        env = {k: v for k, v in os.environ.items() if k not in ("HOME",)}
        env["HOME"] = home
        if not window:
            env.pop("DISPLAY", None)
            env.pop("WAYLAND_DISPLAY", None)
        args = [client, "--url-file", url_file] + ([] if window else ["--headless"])
        log = open(os.path.join(home, "out"), "w+")
        started = time.perf_counter()
        process = subprocess.Popen(args, env=env, stdout=log, stderr=subprocess.STDOUT)
        try:
            while not (os.path.exists(url_file) and os.path.getsize(url_file)):
                time.sleep(0.0005)
            origin = open(url_file).read().split("/#")[0]
            with urllib.request.urlopen(origin + "/") as answer:
                assert answer.status == 200
            served_ms = (time.perf_counter() - started) * 1000
            if window:  # the page has loaded once it has called GetVersion
                wait_for(lambda: "[AppUpdate]" in open(log.name).read())
            time.sleep(1.0)  # start-up's background work settles
            memory = memory_kib(process.pid)
        finally:
            stop(process)
        return served_ms, memory


def one_floor_run(floor):
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home)
        log = open(os.path.join(home, "out"), "w+")
        process = subprocess.Popen([floor], env=env, stdout=log, stderr=subprocess.STDOUT)
        try:
            wait_for(lambda: "loaded" in open(log.name).read())
            time.sleep(1.0)
            return memory_kib(process.pid)
        finally:
            stop(process)


def mib(kib):
    return kib / 1024


def memory_line(label, samples):
    rss, pss, private = (statistics.median(column) for column in zip(*samples))
    print(f"{label}: memory after start-up, MiB (median): Rss {mib(rss):.1f}, Pss {mib(pss):.1f}, "
          f"private {mib(private):.1f}")
    return rss, pss, private


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--window", action="store_true")
    parser.add_argument("--floor")
    options = parser.parse_args()
    served, memory, floor = [], [], []
    for _ in range(options.runs):  # interleaved, so both see the same load
        s, m = one_run(options.client, options.window)
        served.append(s)
        memory.append(m)
        if options.floor:
            floor.append(one_floor_run(options.floor))
    mode = "window" if options.window else "headless"
    print(f"{mode}: start until page served, ms: median {statistics.median(served):.1f}, "
          f"min {min(served):.1f}, max {max(served):.1f} ({options.runs} runs)")
    client = memory_line(f"{mode} client", memory)
    if floor:
        bare = memory_line("bare window with a web view", floor)
        ratios = ", ".join(f"{name} {c / b:.2f}" for name, c, b in zip(("Rss", "Pss", "private"), client, bare))
        print(f"client / bare window: {ratios}")


if __name__ == "__main__":
    sys.exit(main())
