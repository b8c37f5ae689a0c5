#!/usr/bin/env python3
"""Start-up of korvath-client: the time from the start of the process until
the page is served (GET / answers 200 at the address of --url-file), and the
memory of the client process once it has started. Memory is given three
ways, from /proc/PID/smaps_rollup: resident (Rss), proportional (Pss: pages
shared with other processes, such as the library pages that the web view's
processes map too, divided among them) and private (pages no other process
maps).

    bench/shell_startup.py --client build/src/client/korvath-client [--runs 20]
    bench/shell_startup.py --client build/src/client/korvath-client --window \\
        --panel build/tests/fixtures/panel/fixture-panel [--floor build/bench/window_floor] [--runs 10]

--window runs the client with its window (DISPLAY must name an X server
drawing into memory, such as Xvfb) against the fixture panel, which serves
the remote API list that the page resolves its panel from, so the page
ends on its sign-in screen as on a user's first start. Two more points are
timed from the start of the process, by reading the X screen every few
milliseconds (bench/x_screen.py):
- "window shown": the window titled "Korvath VPN" is mapped (the client
  shows it once the page has loaded);
- "sign-in painted": two columns of the window, 100 px either side of its
  middle, each show at least 20 pixels of the sign-in button's fill
  (--button-colour, the light theme's accent). The button spans the sign-in
  card, which is centred; no other start-up screen has an accent fill that
  wide.
Memory is read one second after the sign-in screen is painted, for the
client and for each of its descendants (the web view's WebKitWebProcess and
WebKitNetworkProcess).

--floor also measures, in the same run and interleaved, a bare GTK window
with a web view (bench/window_floor.cpp) the same way: what any process
showing a WebKitGTK page takes here.
"""
import argparse, json, os, re, signal, statistics, subprocess, sys, tempfile, time, urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

WINDOW_TITLE = "Korvath VPN"
SCENARIO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../tests/fixtures/panel/scenarios/example.json")


def memory_kib(pid):
    """Rss, Pss and private KiB of one process."""
    with open(f"/proc/{pid}/smaps_rollup") as rollup:
        fields = dict(re.findall(r"^(\w+):\s+(\d+) kB", rollup.read(), re.M))
    private = int(fields["Private_Clean"]) + int(fields["Private_Dirty"])
    return int(fields["Rss"]), int(fields["Pss"]), private


def program_name(pid):
    """The file name of the program a process runs (its comm is cut at 15 characters)."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
            return os.path.basename(cmdline.read().split(b"\0")[0].decode(errors="replace"))
    except OSError:
        return ""


def descendants(pid):
    """{pid: command name} of every process below `pid`."""
    parents, names = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = open(f"/proc/{entry}/stat").read()
        except OSError:
            continue
        # "pid (comm) state ppid ...": the name may hold spaces, the last ')' ends it.
        parents[int(entry)] = int(stat[stat.rindex(")") + 2:].split()[1])
        names[int(entry)] = program_name(int(entry)) or stat[stat.index("(") + 1:stat.rindex(")")]
    found, frontier = {}, [pid]
    while frontier:
        parent = frontier.pop()
        for child, its_parent in parents.items():
            if its_parent == parent and child not in found:
                found[child] = names[child]
                frontier.append(child)
    return found


def wait_for(condition, limit=30, interval=0.05):
    deadline = time.time() + limit
    while not (value := condition()):
        if time.time() > deadline:
            raise TimeoutError("the program did not get there in time")
        time.sleep(interval)
    return value


def stop(process):
    process.send_signal(signal.SIGTERM)
    process.wait(timeout=20)


class FixturePanel:
    """The fixture panel with the example scenario, which serves the remote API list at /oss/api.json."""

    def __init__(self, program, folder):
        port_file = os.path.join(folder, "panel.port")
        self.process = subprocess.Popen([program, "--scenario", SCENARIO, "--port-file", port_file],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        port = wait_for(lambda: os.path.exists(port_file) and open(port_file).read().strip())
        self.base = f"http://127.0.0.1:{port}"

    def api_config(self):
        return {"ossConfigUrls": [f"{self.base}/oss/api.json"],
                "officialAppsConfigUrls": [f"{self.base}/apps/official.json"]}


def button_rows(column, colour):
    return sum(1 for pixel in column if pixel == colour)


def watch_screen(screen, started, colour, limit=30):
    """Milliseconds from `started` until the window is shown and until the sign-in button is painted."""
    deadline = time.time() + limit
    shown_ms = None
    geometry = None
    while time.time() < deadline:
        if geometry is None:
            geometry = screen.shown_window(WINDOW_TITLE)
            if geometry:
                shown_ms = (time.perf_counter() - started) * 1000
        if geometry:
            x, y, width, height = geometry
            middle = x + width // 2
            if all(button_rows(screen.column(middle + side, y, height), colour) >= 20 for side in (-100, 100)):
                return shown_ms, (time.perf_counter() - started) * 1000
        time.sleep(0.002)
    raise TimeoutError("the sign-in button did not appear in the window (see --button-colour)")


def one_run(client, window, panel, screen, colour):
    with tempfile.TemporaryDirectory() as work:
        home = os.path.join(work, "home")
        os.makedirs(os.path.join(work, "frontend/public"))
        os.makedirs(home)
        if panel:  # the client and its page read the API sources from the working folder
            with open(os.path.join(work, "frontend/public/api.config.json"), "w") as config:
                json.dump(panel.api_config(), config)
        url_file = os.path.join(home, "url")
        env = {k: v for k, v in os.environ.items() if k not in ("HOME",)}
        # A development run: it reads the core and api.config.json from its working folder.
        env.update(HOME=home, LANG="en_US.UTF-8", KORVATH_RUN_MODE="dev")
        if not window:
            env.pop("DISPLAY", None)
            env.pop("WAYLAND_DISPLAY", None)
        args = [client, "--url-file", url_file] + ([] if window else ["--headless"])
        log = open(os.path.join(work, "out"), "w+")
        started = time.perf_counter()
        process = subprocess.Popen(args, env=env, cwd=work, stdout=log, stderr=subprocess.STDOUT)
        result = {}
        try:
            while not (os.path.exists(url_file) and os.path.getsize(url_file)):
                time.sleep(0.0005)
            origin = open(url_file).read().split("/#")[0]
            with urllib.request.urlopen(origin + "/") as answer:
                assert answer.status == 200
            result["served"] = (time.perf_counter() - started) * 1000
            if window:
                result["shown"], result["painted"] = watch_screen(screen, started, colour)
            time.sleep(1.0)  # start-up's background work settles
            result["memory"] = memory_kib(process.pid)
            result["children"] = {}
            for pid, name in descendants(process.pid).items():
                try:
                    result["children"].setdefault(name, []).append(memory_kib(pid))
                except (FileNotFoundError, ProcessLookupError):
                    pass
        finally:
            stop(process)
        return result


def one_floor_run(floor):
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home)
        log = open(os.path.join(home, "out"), "w+")
        started = time.perf_counter()
        process = subprocess.Popen([floor], env=env, stdout=log, stderr=subprocess.STDOUT)
        try:
            wait_for(lambda: "loaded" in open(log.name).read(), interval=0.002)
            loaded_ms = (time.perf_counter() - started) * 1000
            time.sleep(1.0)
            children = {name: [memory_kib(pid)] for pid, name in descendants(process.pid).items()}
            return loaded_ms, memory_kib(process.pid), children
        finally:
            stop(process)


def mib(kib):
    return kib / 1024


def medians(samples):
    return tuple(statistics.median(column) for column in zip(*samples))


def memory_line(label, samples):
    rss, pss, private = medians(samples)
    print(f"{label}: memory, MiB (median): Rss {mib(rss):.1f}, Pss {mib(pss):.1f}, private {mib(private):.1f}")
    return rss, pss, private


def children_lines(label, runs):
    """Each child process kind's median memory, and the whole tree's (own process included)."""
    kinds = sorted({name for children in runs for name in children})
    for name in kinds:
        samples = [tuple(map(sum, zip(*children[name]))) for children in runs if name in children]
        memory_line(f"{label}, {name} ({len(samples)} runs)", samples)


def timing_line(label, values):
    print(f"{label}, ms: median {statistics.median(values):.1f}, min {min(values):.1f}, max {max(values):.1f} "
          f"({len(values)} runs)")


def load_line():
    one, five, fifteen = os.getloadavg()
    print(f"load average: {one:.2f} {five:.2f} {fifteen:.2f}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--window", action="store_true")
    parser.add_argument("--panel", help="the fixture panel program (required with --window)")
    parser.add_argument("--floor")
    parser.add_argument("--button-colour", default="16,117,105",
                        help="red,green,blue of the sign-in button's fill (the light theme's accent)")
    options = parser.parse_args()
    # The client runs in a working folder of its own.
    options.client = os.path.abspath(options.client)
    if options.window and not options.panel:
        parser.error("--window needs --panel: without a reachable panel the page ends on its network error screen")
    colour = tuple(int(part) for part in options.button_colour.split(","))
    load_line()
    screen = None
    with tempfile.TemporaryDirectory() as folder:
        panel = FixturePanel(options.panel, folder) if options.panel else None
        if options.window:
            import x_screen
            screen = x_screen.Screen()
        runs, floor = [], []
        try:
            for _ in range(options.runs):  # interleaved, so both see the same load
                runs.append(one_run(options.client, options.window, panel, screen, colour))
                if options.floor:
                    floor.append(one_floor_run(options.floor))
        finally:
            if panel:
                stop(panel.process)
    load_line()
    mode = "window" if options.window else "headless"
    timing_line(f"{mode}: start until page served", [run["served"] for run in runs])
    if options.window:
        timing_line("window: start until window shown", [run["shown"] for run in runs])
        timing_line("window: start until sign-in painted", [run["painted"] for run in runs])
    client = memory_line(f"{mode} client", [run["memory"] for run in runs])
    children_lines(f"{mode} client's child", [run["children"] for run in runs])
    if options.window:
        trees = [tuple(map(sum, zip(run["memory"], *(m for ms in run["children"].values() for m in ms)))) for run in runs]
        memory_line(f"{mode} client with its children, summed", trees)
    if floor:
        timing_line("bare window with a web view: start until its one-line page has loaded", [ms for ms, _, _ in floor])
        bare = memory_line("bare window with a web view", [memory for _, memory, _ in floor])
        children_lines("bare window's child", [children for _, _, children in floor])
        ratios = ", ".join(f"{name} {c / b:.2f}" for name, c, b in zip(("Rss", "Pss", "private"), client, bare))
        print(f"client / bare window: {ratios}")
    if screen:
        screen.close()


if __name__ == "__main__":
    sys.exit(main())
