#!/usr/bin/env python3
"""Start-up of korvath-client: the time from the start of the process until
the page is served (GET / answers 200 at the address of --url-file), and the
client process's own resident memory once it has started (VmRSS of that one
process: the web view's processes are children and not counted).

    bench/shell_startup.py --client build/src/client/korvath-client [--runs 20] [--window]

--window runs the client with its window (DISPLAY must name an X server, for
example under xvfb-run) and measures memory after the page has loaded in it.
"""
import argparse, os, re, signal, statistics, subprocess, sys, tempfile, time, urllib.request


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        return int(re.search(r"VmRSS:\s+(\d+) kB", status.read()).group(1))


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
                deadline = time.time() + 30
                while "[AppUpdate]" not in open(log.name).read() and time.time() < deadline:
                    time.sleep(0.05)
            time.sleep(1.0)  # start-up's background work settles
            rss = rss_kib(process.pid)
        finally:
            process.send_signal(signal.SIGTERM)
            process.wait(timeout=20)
        return served_ms, rss


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--window", action="store_true")
    options = parser.parse_args()
    served, rss = [], []
    for _ in range(options.runs):
        s, r = one_run(options.client, options.window)
        served.append(s)
        rss.append(r)
    mode = "window" if options.window else "headless"
    print(f"{mode}: start until page served, ms: median {statistics.median(served):.1f}, "
          f"min {min(served):.1f}, max {max(served):.1f} ({options.runs} runs)")
    print(f"{mode}: client RSS after start-up, MiB: median {statistics.median(rss) / 1024:.1f}, "
          f"max {max(rss) / 1024:.1f}")


if __name__ == "__main__":
    sys.exit(main())
