#!/usr/bin/env python3
"""Summary of a benchmark run (run-bench.sh): medians per program and file count, the ratios tessarine / floor,
and the machine. Reads the per-start JSON files of RESULTS_DIR, writes summary.json and summary.md there and
prints the table.
    summarize.py RESULTS_DIR RUNS [ROOM]
ROOM is the count of the desktop with a cell on the screen for every new file (run-bench.sh's --room, 100).
The summary ends with the goals of README.md, each said met, missed or not measured in this run.
"""
import glob, json, os, platform, re, statistics, subprocess, sys, time
out, runs = sys.argv[1], int(sys.argv[2])
room = sys.argv[3] if len(sys.argv) > 3 else "100"
rows = [json.load(open(p)) for p in sorted(glob.glob(os.path.join(out, "*.json"))) if not p.endswith("summary.json")]
def mem_total():
    for line in open("/proc/meminfo"):
        if line.startswith("MemTotal:"):
            return "%.1f GiB" % (int(line.split()[1]) / 1024 / 1024)
    return "?"
def cpu():
    for line in open("/proc/cpuinfo"):
        if line.startswith("model name"):
            return line.split(":", 1)[1].strip()
    return platform.processor() or "?"
def wine_version():
    try:
        return subprocess.run([os.environ.get("WINE64", "wine64"), "--version"], capture_output=True, text=True,
                              timeout=30).stdout.strip()
    except Exception:
        return "?"
def load(name):
    try:
        return open(os.path.join(out, name)).read().strip()
    except OSError:
        return "?"
machine = {"date": time.strftime("%Y-%m-%d %H:%M %Z"), "nproc": os.cpu_count(), "memory": mem_total(),
           "cpu": cpu(), "kernel": platform.release(), "wine": wine_version(),
           "load_before": load("load-before"), "load_after": load("load-after"), "commit": load("commit")}
LABELS = ("floor", "floor-fileinfo", "floor-shell", "tessarine", "tessarine-second", "tessarine-new", "tessarine-idle")
summary = {"machine": machine, "runs": runs, "counts": {}}
for n in sorted({r["files"] for r in rows}):
    entry = {}
    for label in LABELS:
        mine = [r for r in rows if r["files"] == n and r["label"] == label]
        ok = [r for r in mine if r.get("signalled")]
        e = {"starts": len(mine), "signalled": len(ok)}
        if ok:
            e["paint_ms"] = statistics.median(r["paint_ms"] for r in ok)
            e["paint_ms_range"] = [min(r["paint_ms"] for r in ok), max(r["paint_ms"] for r in ok)]
            e["peak_private_mib"] = statistics.median(r["peak_private_bytes"] for r in ok) / 1048576
            e["peak_working_set_mib"] = statistics.median(r["peak_working_set_bytes"] for r in ok) / 1048576
        if not mine:
            e["error"] = "not run"
        # Every start that gave no figure, and why.
        e["failures"] = [{"run": r.get("run"), "error": r.get("error") or "no signal"} for r in mine
                         if not r.get("signalled")]
        entry[label] = e
    f, t, second = entry["floor"], entry["tessarine"], entry["tessarine-second"]
    if "paint_ms" in f and "paint_ms" in t:
        entry["ratio_time"] = t["paint_ms"] / f["paint_ms"]
        entry["ratio_memory"] = t["peak_private_mib"] / f["peak_private_mib"]
    if "paint_ms" in f and "paint_ms" in second:
        entry["ratio_second_time"] = second["paint_ms"] / f["paint_ms"]
    summary["counts"][str(n)] = entry
# The idle figure: the processor time the idle program used, from its probe's "idle cpu" line (4th column).
def idle_cpu(n):
    found = []
    for path in sorted(glob.glob(os.path.join(out, "tessarine-idle-%s-*.trace" % n))):
        for line in open(path, errors="replace"):
            parts = line.rstrip("\r\n").split("\t")
            if len(parts) == 4 and parts[0] == "idle cpu":
                found.append({"over_ms": float(parts[1]), "cpu_ms": float(parts[3])})
    return found
for n, entry in summary["counts"].items():
    idle = idle_cpu(n)
    if idle:
        entry["idle_cpu_ms"] = statistics.median(i["cpu_ms"] for i in idle)
        entry["idle_over_ms"] = idle[0]["over_ms"]
# The new files: each file made after the signal until painted in its box, and the burst until all were painted.
for n, entry in summary["counts"].items():
    for r in rows:
        if str(r["files"]) != n or r["label"] != "tessarine-new" or "new_file_ms" not in r:
            continue
        times = r["new_file_ms"]
        entry["new_file"] = {"files": r.get("new_files", 0), "painted": len(times),
                             "median_ms": statistics.median(times) if times else None,
                             "worst_ms": max(times) if times else None}
        entry["burst"] = {"files": r.get("burst_files", 0), "painted": r.get("burst_painted", 0),
                          "ms": r["burst_ms"] if r.get("burst_ms", -1) >= 0 else None,
                          "last_ms": r["burst_last_ms"] if r.get("burst_last_ms", -1) >= 0 else None}
# The caches: the saves of the priming start and the loads of the second starts, each from its trace. A save is
# taken on the UI thread ("cache save begins" to "cache snapshot taken", the longest the UI thread is held for it)
# and written on the cache writer's thread (until "cache saved"). A load is read ahead on a thread of its own from
# early in the start ("cache read ahead" to "desk cache parsed") and made into boxes on the UI thread: the boxes in
# one message ("container created" to "cache loaded", which includes waiting for the read ahead if it is not done),
# their items in posted parts ("cache items part begins" to "cache items part taken") until "cache items taken".
# The UI thread's share is the longest of these messages in a start.
def spans(path, begin, end):
    found, at = [], {}
    for line in open(path, errors="replace"):
        parts = line.rstrip("\r\n").split("\t")
        if len(parts) >= 3 and parts[0] in (begin, end):
            if parts[0] == begin:
                at[begin] = float(parts[1])
            elif begin in at:
                found.append(float(parts[1]) - at.pop(begin))
    return found
def steps(pattern, begin, end):
    return [v for path in sorted(glob.glob(os.path.join(out, pattern))) for v in spans(path, begin, end)]
def longest_message(pattern):
    found = []
    for path in sorted(glob.glob(os.path.join(out, pattern))):
        held = spans(path, "container created", "cache loaded") + spans(path, "cache items part begins",
                                                                         "cache items part taken")
        if held:
            found.append(max(held))
    return found
def figure(values):
    return {"median": statistics.median(values), "worst": max(values), "count": len(values)}
for n, entry in summary["counts"].items():
    priming = "tessarine-priming-%s-*.trace" % n
    second = "tessarine-second-%s-*.trace" % n
    for key, pattern, begin, end in (("cache_save_ms", priming, "cache save begins", "cache saved"),
                                     ("cache_save_ui_ms", priming, "cache save begins", "cache snapshot taken"),
                                     ("cache_boxes_ms", second, "container created", "cache loaded"),
                                     ("cache_load_all_ms", second, "container created", "cache items taken"),
                                     ("cache_read_ahead_ms", second, "cache read ahead", "desk cache parsed")):
        values = steps(pattern, begin, end)
        if values:
            entry[key] = figure(values)
    values = longest_message(second)
    if values:
        entry["cache_load_ms"] = figure(values)
json.dump(summary, open(os.path.join(out, "summary.json"), "w"), indent=2)

def cell(e, key, fmt):
    return fmt % e[key] if key in e else "—"
def spread(e):
    return "%.0f–%.0f" % tuple(e["paint_ms_range"]) if "paint_ms_range" in e else "—"
lines = ["| files | program | painted after (ms) | range (ms) | peak private (MiB) | peak working set (MiB) | signalled |",
         "| ---: | --- | ---: | ---: | ---: | ---: | ---: |"]
notes = []
for n, entry in summary["counts"].items():
    # A desktop only the new files were measured on (run-bench.sh's --room) has no other rows.
    only_new = all(entry[l]["starts"] == 0 for l in LABELS if l != "tessarine-new")
    for label in LABELS:
        e = entry[label]
        if only_new and label != "tessarine-new":
            continue
        lines.append("| %s | %s | %s | %s | %s | %s | %d of %d |" % (n, label, cell(e, "paint_ms", "%.0f"),
                     spread(e), cell(e, "peak_private_mib", "%.1f"), cell(e, "peak_working_set_mib", "%.1f"),
                     e["signalled"], e["starts"]))
        for f in e["failures"]:
            notes.append("- %s files, %s, start %s: %s" % (n, label, f["run"], f["error"]))
        if e.get("error"):
            notes.append("- %s files, %s: %s" % (n, label, e["error"]))
    if "ratio_time" in entry:
        lines.append("| %s | **tessarine / floor** | **%.2f×** | | **%.2f×** | | |" % (n, entry["ratio_time"],
                     entry["ratio_memory"]))
    elif not only_new:
        lines.append("| %s | **tessarine / floor** | — (no figure: see below) | | — | | |" % n)
    if "ratio_second_time" in entry:
        lines.append("| %s | **second start / floor** | **%.2f×** | | | | |" % (n, entry["ratio_second_time"]))
    if "idle_cpu_ms" in entry:
        lines.append("| %s | **idle processor time over %.0f s** | **%.0f ms** | | | | |" % (n, entry["idle_over_ms"] / 1000,
                     entry["idle_cpu_ms"]))
    nf, b = entry.get("new_file"), entry.get("burst")
    if nf and nf["median_ms"] is not None:
        lines.append("| %s | **a new file painted in its box (%d of %d)** | **%.0f ms median, %.0f ms worst** | | | | |" %
                     (n, nf["painted"], nf["files"], nf["median_ms"], nf["worst_ms"]))
    if b and b["files"]:
        if b["ms"] is not None:
            said = "%.0f ms" % b["ms"]
        elif b["last_ms"] is not None:
            said = "not all in time; the last of %d painted after %.0f ms" % (b["painted"], b["last_ms"])
        else:
            said = "none painted in time"
        lines.append("| %s | **%d files made at once, all painted** | **%s** | | | | %d of %d |" %
                     (n, b["files"], said, b["painted"], b["files"]))
    for key, what in (("cache_save_ms", "desk.cache saved (snapshot on the UI thread, written on the writer's)"),
                      ("cache_save_ui_ms", "desk.cache save: the UI thread held"),
                      ("cache_read_ahead_ms", "desk.cache read ahead (own thread)"),
                      ("cache_load_ms", "desk.cache loaded: the UI thread held (its longest message)"),
                      ("cache_boxes_ms", "desk.cache loaded: the boxes made (one message)"),
                      ("cache_load_all_ms", "desk.cache loaded: every item in its box (posted parts)")):
        if key in entry:
            lines.append("| %s | **%s, %s items** | **%.0f ms median, %.0f ms worst** | | | | |" %
                         (n, what, n, entry[key]["median"], entry[key]["worst"]))
text = "\n".join(lines) + "\n"
if notes:
    text += "\n" + "\n".join(notes) + "\n"
# The bursts of box_burst.exe (run-bench.sh's box-burst): its lines as they stand, and their figures.
burst_path = os.path.join(out, "box_burst.txt")
if os.path.exists(burst_path):
    said = [l.strip() for l in open(burst_path, errors="replace") if l.strip()]
    bursts = []
    for l in said:
        m = re.search(r"longest message (\d+) ms.*?painted after (\d+) ms", l)
        if m:
            bursts.append({"line": l, "longest_message_ms": int(m.group(1)), "painted_ms": int(m.group(2))})
    summary["box_burst"] = bursts
    json.dump(summary, open(os.path.join(out, "summary.json"), "w"), indent=2)
    text += "\nBursts (box_burst.exe; the desktop thread's longest message, and until all are painted):\n\n"
    text += "".join("- %s\n" % l for l in said)
text += ("\nMeasured on commit %(commit)s, %(date)s. Machine: %(cpu)s, nproc %(nproc)s, memory %(memory)s, "
         "Linux %(kernel)s, %(wine)s; load average %(load_before)s before, %(load_after)s after.\n" % machine)
text += "Medians of %d start(s) per program and count.\n" % runs

# The goals (README.md "Goals"), judged by this run's medians: each met, missed, or not measured (its figure is not
# in this run, e.g. a --programs or --counts that left it out).
def count_entry(n):
    return summary["counts"].get(str(n), {})
def ratio_goal(n, key, limit):
    e = count_entry(n)
    if key not in e:
        return None, "not measured"
    if key == "ratio_memory":
        said = "%.2f× (%.1f against %.1f MiB)" % (e[key], e["tessarine"]["peak_private_mib"],
                                                  e["floor"]["peak_private_mib"])
    else:
        mine = e["tessarine-second" if key == "ratio_second_time" else "tessarine"]
        said = "%.2f× (%.0f against %.0f ms)" % (e[key], mine["paint_ms"], e["floor"]["paint_ms"])
    return e[key] <= limit, said
def new_file_goal():
    nf = count_entry(1000).get("new_file")
    if not nf or nf["median_ms"] is None:
        return None, "not measured"
    said = "%.0f ms median, %.0f ms worst, %d of %d painted" % (nf["median_ms"], nf["worst_ms"], nf["painted"],
                                                                  nf["files"])
    return nf["painted"] == nf["files"] and nf["median_ms"] <= 300 and nf["worst_ms"] <= 600, said
def room_burst_goal():
    b = count_entry(room).get("burst")
    if not b or not b["files"]:
        return None, "not measured"
    if b["ms"] is None:
        return False, "%d of %d painted in time" % (b["painted"], b["files"])
    return b["ms"] <= 2000, "%.0f ms (%d files, %s on the desktop)" % (b["ms"], b["files"], room)
def cache_goal(whole, held, whole_limit, held_limit):
    e = count_entry(10000)
    if whole not in e or held not in e:
        return None, "not measured"
    w, h = e[whole]["median"], e[held]["median"]
    return w <= whole_limit and h <= held_limit, "%.0f ms, UI thread %.0f ms" % (w, h)
def idle_goal():
    found = [e["idle_cpu_ms"] for e in summary["counts"].values() if "idle_cpu_ms" in e]
    if not found:
        return None, "not measured"
    return max(found) <= 200, "%.0f ms (the most of the counts)" % max(found)
def burst_goal():
    bursts = summary.get("box_burst")
    if bursts is None:
        return None, "not measured"
    if not bursts:
        return False, "no burst gave a figure (see Bursts)"
    longest = max(b["longest_message_ms"] for b in bursts)
    painted = max(b["painted_ms"] for b in bursts)
    return longest <= 50 and painted <= 3000, "longest message %d ms, all painted after %d ms (%d bursts)" % (
        longest, painted, len(bursts))
GOALS = (
    ("first start, 1000 files", "≤ 1.5× the floor", lambda: ratio_goal(1000, "ratio_time", 1.5)),
    ("first start, 3000 files", "≤ 2× the floor", lambda: ratio_goal(3000, "ratio_time", 2.0)),
    ("second start, 1000 files", "≤ 1.4× the floor", lambda: ratio_goal(1000, "ratio_second_time", 1.4)),
    ("second start, 3000 files", "≤ 1.7× the floor", lambda: ratio_goal(3000, "ratio_second_time", 1.7)),
    ("peak private memory, 1000 files", "≤ 1.5× the floor", lambda: ratio_goal(1000, "ratio_memory", 1.5)),
    ("peak private memory, 3000 files", "≤ 1.5× the floor", lambda: ratio_goal(3000, "ratio_memory", 1.5)),
    ("a new file painted (1000 files, one by one)", "median ≤ 300 ms, worst ≤ 600 ms", new_file_goal),
    ("100 files at once, all painted, with room", "≤ 2 s", room_burst_goal),
    ("desk.cache of 10,000 items saved", "≤ 100 ms, UI thread ≤ 20 ms",
     lambda: cache_goal("cache_save_ms", "cache_save_ui_ms", 100, 20)),
    ("desk.cache of 10,000 items loaded", "≤ 100 ms, UI thread ≤ 50 ms in one message",
     lambda: cache_goal("cache_read_ahead_ms", "cache_load_ms", 100, 50)),
    ("idle processor time over 60 s", "≤ 0.2 s", idle_goal),
    ("1,000 files at once into a sorted box and onto the desktop", "longest message ≤ 50 ms, all painted ≤ 3 s",
     burst_goal),
)
goal_rows = []
text += "\nGoals (README.md), by this run's medians:\n\n| figure | goal | this run | |\n| --- | --- | --- | --- |\n"
for what, goal, judge in GOALS:
    met, said = judge()
    verdict = "not measured" if met is None else ("met" if met else "MISSED")
    goal_rows.append({"figure": what, "goal": goal, "this_run": said, "verdict": verdict})
    text += "| %s | %s | %s | %s |\n" % (what, goal, said if met is not None else "—", verdict)
counted = [g["verdict"] for g in goal_rows]
text += "\n%d met, %d missed, %d not measured.\n" % (counted.count("met"), counted.count("MISSED"),
                                                      counted.count("not measured"))
summary["goals"] = goal_rows
json.dump(summary, open(os.path.join(out, "summary.json"), "w"), indent=2)

# The breakdown of tessarine's starts: every point its probe marked (desk/bench_probe.h), as the median time since
# the process was created and the private memory at that moment, per count.
def read_trace(path):
    points = []
    for line in open(path, errors="replace"):
        parts = line.rstrip("\r\n").split("\t")
        if len(parts) == 3:
            points.append((parts[0], float(parts[1]), int(parts[2])))
    return points
def read_breakdown(program):
    result = {}
    for n in summary["counts"]:
        traces = [read_trace(p) for p in sorted(glob.glob(os.path.join(out, "%s-%s-*.trace" % (program, n))))]
        traces = [t for t in traces if t]
        if not traces:
            continue
        order, times, memory = [], {}, {}
        for t in traces:
            first = {}
            for name, ms, private in t:
                first.setdefault(name, (ms, private))  # a point marked more than once counts at its first mark
            for name, (ms, private) in first.items():
                if name not in times:
                    order.append(name)
                    times[name], memory[name] = [], []
                times[name].append(ms)
                memory[name].append(private)
        result[n] = [{"point": p, "ms": statistics.median(times[p]),
                      "private_mib": statistics.median(memory[p]) / 1048576, "starts": len(times[p])} for p in order]
    return result
breakdown = read_breakdown("tessarine")
floor_breakdown = read_breakdown("floor")
if breakdown:
    summary["breakdown"] = breakdown
    if floor_breakdown:
        summary["floor_breakdown"] = floor_breakdown
    json.dump(summary, open(os.path.join(out, "summary.json"), "w"), indent=2)
    text += "\nBreakdown of tessarine's start (medians; time since the process was created, private memory then; "
    text += "the floor's median at the step of the same name beside it, where the floor has one):\n\n"
    text += ("| files | point | at (ms) | step (ms) | private (MiB) | floor at (ms) | floor private (MiB) |\n"
             "| ---: | --- | ---: | ---: | ---: | ---: | ---: |\n")
    for n, points in breakdown.items():
        floor_points = {p["point"]: p for p in floor_breakdown.get(n, [])}
        previous = 0.0
        for p in sorted(points, key=lambda p: p["ms"]):
            f = floor_points.get(p["point"])
            beside = "| %.0f | %.1f |" % (f["ms"], f["private_mib"]) if f else "| | |"
            text += "| %s | %s | %.0f | %.0f | %.1f %s\n" % (n, p["point"], p["ms"], p["ms"] - previous,
                                                             p["private_mib"], beside)
            previous = p["ms"]
open(os.path.join(out, "summary.md"), "w").write(text)
print()
print(text)
