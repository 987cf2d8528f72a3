#!/usr/bin/env python3
"""Mutation run: how many one-line faults in src/ the tests notice.

Samples one-line mutants of the sources (a comparison flipped, && for || and
back, an integer constant one off, a call statement dropped, a conditional
return made unconditional, a condition negated) with a fixed seed, builds each
in a sanitized build (AddressSanitizer, UndefinedBehaviorSanitizer) of a copy
of the sources, and runs the test executables that link the mutated file, the
folder's own first, until one fails (killed) or all pass (survived). A run that
exceeds its time-out counts as a time-out; a mutant that does not compile as a
build failure. The integration tests run against a throwaway MariaDB per lane,
started once and stopped at the end.

    scripts/mutation.py [--count N] [--seed S] [--rev REV] [--folders F,...]
                        [--work DIR] [--list] [--report]

Everything lives in build-mutation/, or DIR (the copies of the sources are extracted
from REV, default HEAD, with git archive: the checkout's own src/ is never
touched); results are kept in build-mutation/results-<tree>-<seed>.jsonl, so
a run stopped half way resumes where it was. IDX_JOBS sets the number of
lanes (each its own copy, build and server; one compiler job each).
Mutants listed in scripts/mutation-equivalents.txt are skipped.
"""

from __future__ import annotations

import argparse
import dataclasses
import hashlib
import json
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
EQUIVALENTS = ROOT / "scripts" / "mutation-equivalents.txt"

# Folder of a source file, as reported.
FOLDERS = [
    ("src/util/connstr/codec/", "codec"),
    ("src/util/connstr/connection/", "connection"),
    ("src/util/connstr/", "connstr"),
    ("src/util/yaml/", "yaml"),
    ("src/util/db/", "db"),
    ("src/index/", "index"),
    ("src/util/platform/", "platform"),
]
REPORT_ORDER = ["codec", "yaml", "connstr", "db", "index", "connection", "platform", "rest"]
# The folders that get at least --min-per-folder mutants each; those added
# last take their share after the others', which leaves the others' alone.
SCORED = ["codec", "yaml", "connstr", "db", "index", "connection", "platform"]

# The test executables that link each folder's library, cheapest and closest
# first; every one of them links the mutated file.
ALL_UNIT = ["test_util", "test_yaml", "test_connstr", "test_codec", "test_connection", "test_db", "test_index"]
SUITES = {
    "codec": ["test_codec", "test_connection", "test_db", "test_util", "test_index", "test_integration"],
    "connection": ["test_connection", "test_db", "test_util", "test_index", "test_integration"],
    "connstr": ["test_connstr", "test_connection", "test_db", "test_util", "test_index", "test_integration"],
    "yaml": ["test_yaml", "test_db", "test_util", "test_index", "test_integration"],
    "config": ["test_yaml", "test_db", "test_util", "test_index", "test_integration"],
    "db": ["test_db", "test_util", "test_index", "test_integration"],
    "index": ["test_index", "test_util", "test_integration"],
    "main": ["test_index", "test_integration"],
    "base": ALL_UNIT + ["test_integration"],
}
SUITES["platform"] = SUITES["base"]


def folder_of(path: str) -> str:
    for prefix, name in FOLDERS:
        if path.startswith(prefix):
            return name
    return "rest"


def suites_of(path: str) -> list[str]:
    folder = folder_of(path)
    if folder in SUITES:
        return SUITES[folder]
    if path.startswith("src/util/config/"):
        return SUITES["config"]
    if path == "src/main.cpp":
        return SUITES["main"]
    return SUITES["base"]


# ---------------------------------------------------------------- mutants

@dataclasses.dataclass
class Mutant:
    file: str
    line: int  # 1-based
    kind: str
    original: str  # the whole line
    mutated: str  # the whole line
    key: str = ""

    @property
    def ident(self) -> str:
        return f"{self.file}:{self.line}:{self.kind}:{hashlib.sha1(self.mutated.encode()).hexdigest()[:8]}"


def code_mask(lines: list[str]) -> list[str]:
    """Each line with comments and string and character literals blanked
    (same length), so that patterns match code only."""
    out = []
    closing = None  # what ends the comment or raw string that spans lines: "*/" or )delim"
    for line in lines:
        chars = list(line)
        i = 0
        n = len(line)
        while i < n:
            if closing is not None:
                j = line.find(closing, i)
                stop = n if j < 0 else j + len(closing)
                for k in range(i, stop):
                    chars[k] = " "
                i = stop
                if j >= 0:
                    closing = None
                continue
            c = line[i]
            if line.startswith("//", i):
                for k in range(i, n):
                    chars[k] = " "
                break
            if line.startswith("/*", i):
                chars[i] = chars[i + 1] = " "
                i += 2
                closing = "*/"
                continue
            m = re.match(r'R"([^(\s]*)\(', line[i:])
            if m and (i == 0 or not (line[i - 1].isalnum() or line[i - 1] == "_")):
                closing = ")" + m.group(1) + '"'
                for k in range(i, i + m.end()):
                    chars[k] = " "
                i += m.end()
                continue
            if c == '"' or (c == "'" and not (i > 0 and line[i - 1].isalnum())):
                # a digit separator (1'000) is no literal; the project has none
                j = i + 1
                while j < n and line[j] != c:
                    j += 2 if line[j] == "\\" else 1
                stop = min(j + 1, n)
                for k in range(i, stop):
                    chars[k] = " "
                i = stop
                continue
            i += 1
        out.append("".join(chars))
    return out


COMPARISONS = {"==": ["!="], "!=": ["=="], "<": ["<="], "<=": ["<"], ">": [">="], ">=": [">"]}
KEYWORDS = {"return", "if", "while", "for", "switch", "case", "delete", "throw", "else", "do", "co_return",
            "static_assert", "using", "namespace", "template", "typedef", "goto", "new", "sizeof"}


def matching_paren(code: str, open_at: int) -> int:
    depth = 0
    for i in range(open_at, len(code)):
        if code[i] == "(":
            depth += 1
        elif code[i] == ")":
            depth -= 1
            if depth == 0:
                return i
    return -1


def mutants_of_line(code: str, line: str) -> list[tuple[str, str]]:
    """(kind, mutated line) for one line; `code` is the line masked."""
    found = []
    stripped = code.strip()
    if not stripped or stripped.startswith("#"):
        return found
    # a comparison flipped; blanks on both sides tell it from a template's brackets
    for m in re.finditer(r"(?<= )(==|!=|<=|>=|<|>)(?= )", code):
        for to in COMPARISONS[m.group(1)]:
            found.append(("comparison", line[: m.start()] + to + line[m.end():]))
    # && for || and back
    for m in re.finditer(r"(?<= )(&&|\|\|)(?= )", code):
        to = "||" if m.group(1) == "&&" else "&&"
        found.append(("logic", line[: m.start()] + to + line[m.end():]))
    # an integer constant one off
    for m in re.finditer(r"(?<![\w.'])(0[xX][0-9a-fA-F]+|\d+)([uUlLzZ]*)(?![\w.'])", code):
        text, suffix = m.group(1), m.group(2)
        value = int(text, 16) if text[:2].lower() == "0x" else int(text)
        for v in (value + 1, value - 1):
            if v < 0:
                continue
            new = (f"0x{v:0{len(text) - 2}X}" if text[:2].lower() == "0x" else str(v)) + suffix
            found.append(("constant", line[: m.start()] + new + line[m.end():]))
    # a call statement dropped
    m = re.match(r"^(\s*)([A-Za-z_][\w:]*(?:(?:\.|->)[A-Za-z_]\w*)*)\s*\(", code)
    if m and m.group(2).split("::")[-1] not in KEYWORDS and m.group(2) not in KEYWORDS and code.rstrip().endswith(");"):
        close = matching_paren(code, m.end() - 1)
        if close == len(code.rstrip()) - 2:
            found.append(("call", m.group(1) + "(void)0;  // dropped"))
    # a conditional return made unconditional; a condition negated
    for m in re.finditer(r"\b(if|while) \(", code):
        open_at = m.end() - 1
        close = matching_paren(code, open_at)
        if close < 0:
            continue
        cond = line[open_at + 1: close]
        found.append(("negation", line[: open_at + 1] + "!(" + cond + ")" + line[close:]))
        rest = code[close + 1:].strip()
        if m.group(1) == "if" and m.start() == len(code) - len(code.lstrip()) and rest.startswith("return"):
            indent = line[: len(line) - len(line.lstrip())]
            found.append(("return", indent + line[close + 1:].strip()))
    return found


def all_mutants(sources: dict[str, str], seed: str) -> list[Mutant]:
    """The mutants of the sources (path under the tree to text) built here."""
    result = []
    for rel in sorted(sources):
        if not rel.endswith(".cpp") or rel.endswith("_windows.cpp"):
            continue  # a header, or not built here
        lines = sources[rel].split("\n")
        masked = code_mask(lines)
        seen: dict[str, int] = {}
        for number, (code, line) in enumerate(zip(masked, lines), start=1):
            for kind, mutated in mutants_of_line(code, line):
                if mutated == line:
                    continue
                # The sample key depends on the text, not on the line number,
                # so that edits elsewhere leave the choice of a mutant alone.
                base = f"{rel}|{line.strip()}|{mutated.strip()}"
                seen[base] = seen.get(base, 0) + 1
                digest = hashlib.sha256(f"{seed}|{base}|{seen[base]}".encode()).hexdigest()
                result.append(Mutant(rel, number, kind, line, mutated, digest))
    return result


def read_equivalents() -> list[tuple[str, str, str, str]]:
    """(file, original, mutated, reason) of each entry: the lines "file: ...",
    "from: ..." and "to: ..." under the block of "#" lines that gives its
    reason (entries in a row may share one)."""
    entries = []
    reason: list[str] = []
    current: dict[str, str] = {}
    in_comment = False
    for raw in EQUIVALENTS.read_text(encoding="utf-8").splitlines() if EQUIVALENTS.exists() else []:
        if raw.startswith("#"):
            if not in_comment:
                reason = []
            in_comment = True
            reason.append(raw[1:].strip())
            continue
        in_comment = False
        if not raw.strip():
            continue
        name, _, value = raw.partition(":")
        current[name.strip()] = value.strip()
        if {"file", "from", "to"} <= current.keys():
            entries.append((current["file"], current["from"], current["to"], " ".join(reason)))
            current = {}
    return entries


def equivalent_reason(m: Mutant, entries) -> str | None:
    for file, original, mutated, reason in entries:
        if m.file == file and m.original.strip() == original and m.mutated.strip() == mutated:
            return reason
    return None


# ---------------------------------------------------------------- lanes

def say(*args):
    print("mutation:", *args, file=sys.stderr, flush=True)


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


class Lane:
    def __init__(self, work: Path, index: int, rev: str, env: dict[str, str]):
        self.tree = work / f"tree-{index}"
        # Inside the copy, so that the compiler cache sees the same relative
        # paths in every lane and hands one lane's objects to the others.
        self.build = self.tree / "build"
        self.index = index
        self.rev = rev
        self.env = dict(env)
        self.server_dir: str | None = None
        self.baseline: dict[str, float] = {}

    def prepare(self, pristine: dict[str, str]):
        stamp = self.tree / ".mutation-rev"
        if not stamp.exists() or stamp.read_text() != self.rev:
            shutil.rmtree(self.tree, ignore_errors=True)
            self.tree.mkdir(parents=True)
            archive = subprocess.run(["git", "-C", str(ROOT), "archive", self.rev], check=True, capture_output=True)
            run(["tar", "-x", "-C", str(self.tree)], input=archive.stdout)
            stamp.write_text(self.rev)
        self.restore_all(pristine)
        env = dict(os.environ, CCACHE_BASEDIR=str(self.tree), CCACHE_DIR=str(self.tree.parent / "ccache"),
                   CCACHE_NOHASHDIR="1")
        args = ["cmake", "-S", str(self.tree), "-B", str(self.build), "-DCMAKE_BUILD_TYPE=Debug",
                "-DIDX_SANITIZE=ON", "-DIDX_WERROR=ON"]
        if not (self.build / "CMakeCache.txt").exists():
            args += ["-G", "Ninja"]
        if shutil.which("ccache"):
            args.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
        run(args, env=env, stdout=subprocess.DEVNULL)
        self.build_env = env

    def restore_all(self, pristine: dict[str, str]):
        """Puts back every source file that differs from REV (a run killed
        while a mutant was applied leaves it behind)."""
        for rel, text in pristine.items():
            path = self.tree / rel
            if path.read_text(encoding="utf-8") != text:
                path.write_text(text, encoding="utf-8")

    def compile(self, targets: list[str], jobs: int, timeout: float) -> tuple[bool, str]:
        cmd = ["cmake", "--build", str(self.build), "-j", str(jobs)]
        for t in targets:
            cmd += ["--target", t]
        try:
            p = subprocess.run(cmd, env=self.build_env, capture_output=True, text=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            return False, "build time-out"
        return p.returncode == 0, p.stdout[-3000:] + p.stderr[-3000:]

    def start_server(self):
        p = subprocess.run([str(ROOT / "scripts" / "test-server.sh"), "start", "--flavour", "mariadb"],
                           check=True, capture_output=True, text=True)
        env_file = p.stdout.strip().splitlines()[-1]
        self.server_dir = str(Path(env_file).parent)
        dump = subprocess.run(["bash", "-c", f'set -a; source "{env_file}"; env -0'], check=True,
                              capture_output=True)
        for item in dump.stdout.split(b"\0"):
            name, _, value = item.decode().partition("=")
            if name.startswith("IDX_TEST_"):
                self.env[name] = value

    def stop_server(self):
        if self.server_dir:
            subprocess.run([str(ROOT / "scripts" / "test-server.sh"), "stop", self.server_dir],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.server_dir = None

    def run_suite(self, suite: str, timeout: float) -> tuple[str, float, str]:
        """'pass', 'fail' or 'timeout', the seconds taken, and the tail of the output."""
        exe = self.build / "tests" / suite
        started = time.monotonic()
        with tempfile.TemporaryDirectory(prefix="idx-mutation-") as cwd:
            proc = subprocess.Popen([str(exe), "--gtest_fail_fast", "--gtest_brief=1"], cwd=cwd, env=self.env,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
            try:
                out, _ = proc.communicate(timeout=timeout)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.communicate()
                return "timeout", time.monotonic() - started, ""
        took = time.monotonic() - started
        text = out.decode(errors="replace")
        return ("pass" if proc.returncode == 0 else "fail"), took, text[-2000:]


def suite_timeout(lane: Lane, suite: str) -> float:
    return max(30.0, 3 * lane.baseline.get(suite, 60.0) + 20)


def try_mutant(lane: Lane, m: Mutant, pristine: dict[str, str]) -> dict:
    path = lane.tree / m.file
    lines = pristine[m.file].split("\n")
    assert lines[m.line - 1] == m.original, (m.file, m.line)
    lines[m.line - 1] = m.mutated
    path.write_text("\n".join(lines), encoding="utf-8")
    result = {"id": m.ident, "file": m.file, "line": m.line, "kind": m.kind, "original": m.original.strip(),
              "mutated": m.mutated.strip(), "folder": folder_of(m.file)}
    try:
        for suite in suites_of(m.file):
            targets = [suite] + (["idxcheck"] if suite in ("test_index", "test_integration") else [])
            ok, log = lane.compile(targets, 1, 900)
            if not ok:
                if suite == suites_of(m.file)[0]:
                    result.update(status="build", detail=log[-600:])
                else:
                    # a test executable that lists its cases after the build failed to start
                    result.update(status="killed", by=suite, detail="listing the cases failed")
                return result
            status, took, out = lane.run_suite(suite, suite_timeout(lane, suite))
            if status == "fail":
                result.update(status="killed", by=suite)
                return result
            if status == "timeout":
                result.update(status="timeout", by=suite)
                return result
        result.update(status="survived")
        return result
    finally:
        path.write_text(pristine[m.file], encoding="utf-8")


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--count", type=int, default=int(os.environ.get("IDX_MUTATION_COUNT", "400")))
    ap.add_argument("--min-per-folder", type=int, default=30,
                    help="at least this many mutants in each of " + ", ".join(SCORED))
    ap.add_argument("--seed", default=os.environ.get("IDX_MUTATION_SEED", "1"))
    ap.add_argument("--rev", default="HEAD", help="the commit whose sources are mutated (default HEAD)")
    ap.add_argument("--folders", default="", help="only the sample's mutants of these folders (codec,yaml,...)")
    ap.add_argument("--list", action="store_true", help="print the sample and stop")
    ap.add_argument("--report", action="store_true", help="print the results kept so far and stop")
    ap.add_argument("--work", default=str(ROOT / "build-mutation"))
    args = ap.parse_args()

    work = Path(args.work).resolve()  # the compiler cache wants absolute paths
    work.mkdir(parents=True, exist_ok=True)
    tree_sha = subprocess.run(["git", "-C", str(ROOT), "rev-parse", f"{args.rev}^{{tree}}"], check=True,
                              capture_output=True, text=True).stdout.strip()
    rev = subprocess.run(["git", "-C", str(ROOT), "rev-parse", args.rev], check=True, capture_output=True,
                         text=True).stdout.strip()
    results_path = work / f"results-{tree_sha[:12]}-{args.seed}.jsonl"

    # The sources of REV as text, from git (the pristine copies).
    names = subprocess.run(["git", "-C", str(ROOT), "ls-tree", "-r", "--name-only", rev, "src"], check=True,
                           capture_output=True, text=True).stdout.split()
    pristine = {}
    for name in names:
        if name.endswith((".cpp", ".h")):
            pristine[name] = subprocess.run(["git", "-C", str(ROOT), "show", f"{rev}:{name}"], check=True,
                                            capture_output=True).stdout.decode("utf-8")
    candidates = all_mutants(pristine, args.seed)
    ranked = sorted(candidates, key=lambda m: m.key)
    sample = ranked[: args.count]
    # Each folder that is scored gets at least --min-per-folder mutants: the
    # next ones of its own in the same order.
    chosen = {id(m) for m in sample}
    for folder in SCORED:
        have = sum(1 for m in sample if folder_of(m.file) == folder)
        for m in ranked:
            if have >= args.min_per_folder:
                break
            if folder_of(m.file) == folder and id(m) not in chosen:
                sample.append(m)
                chosen.add(id(m))
                have += 1
    # The same sample whatever folders are asked for: those of the others are
    # left out of it.
    folders = {f for f in args.folders.split(",") if f}
    if folders:
        sample = [m for m in sample if folder_of(m.file) in folders]
    sample.sort(key=lambda m: (m.file, m.line, m.kind, m.mutated))
    entries = read_equivalents()
    say(f"{len(candidates)} candidate mutants in {args.rev} ({rev[:12]}); sample of {len(sample)}, seed {args.seed}")

    if args.list:
        for m in sample:
            print(f"{m.file}:{m.line}: {m.kind}: {m.original.strip()}  ->  {m.mutated.strip()}")
        return 0

    done: dict[str, dict] = {}
    if results_path.exists():
        for raw in results_path.read_text().splitlines():
            r = json.loads(raw)
            done[r["id"]] = r
    # Known equivalent mutants are not run, and not scored when they were.
    equivalent = {}
    for m in sample:
        reason = equivalent_reason(m, entries)
        if reason is not None:
            equivalent[m.ident] = reason
    todo = [m for m in sample if m.ident not in done and m.ident not in equivalent]

    if todo and not args.report:
        run_lanes(work, rev, todo, pristine, results_path, done)
    for ident, reason in equivalent.items():
        done[ident] = dict(done.get(ident, {}), status="equivalent", detail=reason)
    report(sample, done)
    return 0


def run_lanes(work: Path, rev: str, todo: list[Mutant], pristine, results_path: Path, done: dict):
    jobs = max(1, int(os.environ.get("IDX_JOBS", "0") or os.cpu_count() or 1))
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=1:abort_on_error=1",
               UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1", LC_ALL="C.UTF-8", LANG="C.UTF-8")
    for name in list(env):
        if name.startswith("IDX_TEST_"):
            del env[name]
    lanes = [Lane(work, i, rev, env) for i in range(min(jobs, len(todo)))]
    stopping = threading.Event()

    def on_signal(signum, frame):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, on_signal)
    lock = threading.Lock()
    try:
        subprocess.run([str(ROOT / "scripts" / "install-deps.sh"), "ccache"], check=True)
        for lane in lanes:
            lane.prepare(pristine)
        # The first lane builds everything with every job (the others then
        # find its objects in the compiler cache), and every lane checks
        # that its tests pass unmutated, timing each executable.
        for lane in lanes:
            say(f"lane {lane.index}: building {lane.build}")
            ok, log = lane.compile([], jobs, 3600)
            if not ok:
                say(log)
                raise SystemExit("mutation: the unmutated build failed")
            lane.start_server()
            for suite in ALL_UNIT + ["test_integration"]:
                status, took, out = lane.run_suite(suite, 1800)
                if status != "pass":
                    say(out)
                    raise SystemExit(f"mutation: {suite} fails unmutated in lane {lane.index}")
                lane.baseline[suite] = took
            say(f"lane {lane.index}: unmutated tests pass: " +
                ", ".join(f"{s} {t:.0f} s" for s, t in lane.baseline.items()))

        pending: queue.Queue = queue.Queue()
        # Mutants of one file go to one lane in turn, so that each lane
        # recompiles few files; files are dealt out by size of their share.
        by_file: dict[str, list[Mutant]] = {}
        for m in todo:
            by_file.setdefault(m.file, []).append(m)
        for file in sorted(by_file, key=lambda f: -len(by_file[f])):
            pending.put(by_file[file])
        total = len(todo)
        counter = [0]
        errors: list[BaseException] = []

        def worker(lane: Lane):
            try:
                while not stopping.is_set():
                    try:
                        group = pending.get_nowait()
                    except queue.Empty:
                        return
                    for m in group:
                        if stopping.is_set():
                            return
                        started = time.monotonic()
                        r = try_mutant(lane, m, pristine)
                        r["seconds"] = round(time.monotonic() - started, 1)
                        with lock:
                            done[r["id"]] = r
                            with results_path.open("a") as f:
                                f.write(json.dumps(r, ensure_ascii=False) + "\n")
                            counter[0] += 1
                            say(f"[{counter[0]}/{total}] {r['status']:9} {m.file}:{m.line} {m.kind} "
                                f"({r['seconds']} s)")
            except BaseException as e:  # noqa: BLE001 - reported by the main thread
                errors.append(e)
                stopping.set()

        threads = [threading.Thread(target=worker, args=(lane,), daemon=True) for lane in lanes]
        for t in threads:
            t.start()
        while any(t.is_alive() for t in threads):
            for t in threads:
                t.join(timeout=1)
        if errors:
            raise errors[0]
    except KeyboardInterrupt:
        stopping.set()
        say("stopped; the results so far are kept")
        raise SystemExit(130)
    finally:
        stopping.set()
        for lane in lanes:
            lane.stop_server()
        for lane in lanes:
            if lane.tree.exists():
                lane.restore_all(pristine)


def report(sample: list[Mutant], done: dict):
    rows: dict[str, dict[str, int]] = {}
    for m in sample:
        r = done.get(m.ident)
        status = r["status"] if r else "not run"
        rows.setdefault(folder_of(m.file), {}).setdefault(status, 0)
        rows[folder_of(m.file)][status] += 1
    print(f"{'folder':12} {'mutants':>7} {'build':>6} {'equiv':>6} {'killed':>7} {'survived':>8} "
          f"{'timeout':>7} {'score':>7} {'detected':>9}")
    totals: dict[str, int] = {}
    for folder in REPORT_ORDER + sorted(set(rows) - set(REPORT_ORDER)):
        if folder not in rows:
            continue
        c = rows[folder]
        for k, v in c.items():
            totals[k] = totals.get(k, 0) + v
        print_row(folder, c)
    print_row("all", totals)
    print("score: killed / (built and not equivalent); detected: killed or timed out, of the same")
    for status, title in (("survived", "Survivors"), ("timeout", "Time-outs"), ("build", "Build failures"),
                          ("equivalent", "Equivalent (skipped)"), ("not run", "Not run")):
        listed = [m for m in sample if (done.get(m.ident) or {"status": "not run"})["status"] == status]
        if not listed:
            continue
        print(f"\n{title}:")
        for m in listed:
            extra = ""
            if status == "equivalent":
                extra = f"  [{done[m.ident]['detail']}]"
            print(f"  {m.file}:{m.line} {m.kind}: {m.original.strip()}  ->  {m.mutated.strip()}{extra}")


def print_row(name: str, c: dict[str, int]):
    total = sum(c.values())
    killed = c.get("killed", 0)
    timeouts = c.get("timeout", 0)
    scored = killed + c.get("survived", 0) + timeouts

    def share(n: int) -> str:
        return f"{100 * n / scored:.1f}%" if scored else "-"

    print(f"{name:12} {total:>7} {c.get('build', 0):>6} {c.get('equivalent', 0):>6} {killed:>7} "
          f"{c.get('survived', 0):>8} {timeouts:>7} {share(killed):>7} {share(killed + timeouts):>9}")


if __name__ == "__main__":
    sys.exit(main())
