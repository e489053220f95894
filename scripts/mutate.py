#!/usr/bin/python3
"""Mutation testing: how many small faults of the kinds real bugs are would the suite catch?

Picks a seeded random sample of faults over the product code (platform/, services/, config/,
editors/, door/, tools/): a comparison flipped, a constant off by one, a call deleted, an early
return, a condition made always true or false. Each is put into a scratch copy of the tree,
built (the RelWithDebInfo build, warnings as errors, not optimized across files) and run against
the suite (ctest, the slow tests left out); a fault is killed when a test fails or the suite
runs far past its usual time. The working tree is never touched. Prints tried / compiled / killed / equivalent /
surviving and the surviving faults (file:line and the change).

A survivor that changes nothing a program does can be listed in scripts/mutate-equivalent.txt
with the reason; it is then counted as equivalent. Python 3 of Debian alone; run it through
scripts/mutate.sh, which installs what it needs.
"""

import argparse
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

PRODUCT_DIRS = ("platform", "services", "config", "editors", "door", "tools")
# The slow tests that only build or install the tree, bring up a cluster or need a BBS host.
DEFAULT_EXCLUDE = (r"^(glusterfs_shared_board|cephfs_shared_board|moosefs_shared_board|sysop_build"
                   r"|door_bench_smoke"
                   r"|slmail_real_mta"
                   r"|UnderEnigma\..*)$")

# ---------------------------------------------------------------------------------------------
# A C++ tokenizer, good enough to find the places of faults: comments, preprocessor lines,
# string and character literals are skipped whole.

PUNCTUATORS = sorted(
    "<<= >>= <=> ->* ... :: -> ++ -- << >> <= >= == != && || += -= *= /= %= &= |= ^= .*".split(),
    key=len, reverse=True)


class Token:
    __slots__ = ("kind", "text", "start", "end")

    def __init__(self, kind, text, start, end):
        self.kind, self.text, self.start, self.end = kind, text, start, end

    def __repr__(self):
        return f"{self.kind}:{self.text}"


def tokenize(src):
    tokens = []
    i, n = 0, len(src)
    line_start = True
    while i < n:
        c = src[i]
        if c == "\n":
            line_start = True
            i += 1
            continue
        if c in " \t\r\f\v":
            i += 1
            continue
        if line_start and c == "#":
            # A preprocessor line, with its continuations.
            while i < n and src[i] != "\n":
                if src[i] == "\\" and i + 1 < n and src[i + 1] == "\n":
                    i += 2
                else:
                    i += 1
            continue
        line_start = False
        if src.startswith("//", i):
            j = src.find("\n", i)
            i = n if j < 0 else j
            continue
        if src.startswith("/*", i):
            j = src.find("*/", i + 2)
            i = n if j < 0 else j + 2
            continue
        m = re.match(r'(u8|u|U|L)?R"([^(\s]*)\(', src[i:i + 40])
        if m:
            close = ")" + m.group(2) + '"'
            j = src.find(close, i + m.end())
            j = n if j < 0 else j + len(close)
            tokens.append(Token("str", src[i:j], i, j))
            i = j
            continue
        m = re.match(r"(u8|u|U|L)?(['\"])", src[i:i + 3])
        if m and (m.group(1) is None or not (i > 0 and (src[i - 1].isalnum() or src[i - 1] == "_"))):
            quote = m.group(2)
            j = i + m.end()
            while j < n and src[j] != quote:
                j += 2 if src[j] == "\\" else 1
            j += 1
            tokens.append(Token("str", src[i:j], i, j))
            i = j
            continue
        if c.isdigit() or (c == "." and i + 1 < n and src[i + 1].isdigit()):
            j = i + 1
            while j < n and (src[j].isalnum() or src[j] in "_.'" or
                             (src[j] in "+-" and src[j - 1] in "eEpP" and
                              not src[i:j].lower().startswith("0x"))):
                j += 1
            tokens.append(Token("num", src[i:j], i, j))
            i = j
            continue
        if c.isalpha() or c == "_":
            j = i + 1
            while j < n and (src[j].isalnum() or src[j] == "_"):
                j += 1
            tokens.append(Token("id", src[i:j], i, j))
            i = j
            continue
        for p in PUNCTUATORS:
            if src.startswith(p, i):
                tokens.append(Token("op", p, i, i + len(p)))
                i += len(p)
                break
        else:
            tokens.append(Token("op", c, i, i + 1))
            i += 1
    return tokens


# ---------------------------------------------------------------------------------------------
# The places of faults.

KEYWORDS = set("""alignas alignof and asm auto bool break case catch char class co_await co_return
co_yield concept const consteval constexpr constinit const_cast continue decltype default delete do
double dynamic_cast else enum explicit export extern false float for friend goto if inline int long
mutable namespace new noexcept not operator or private protected public register reinterpret_cast
requires return short signed sizeof static static_assert static_cast struct switch template this
throw true try typedef typeid typename union unsigned using virtual void volatile while""".split())

NEGATED = {"==": "!=", "!=": "==", "<": ">=", ">=": "<", ">": "<=", "<=": ">"}
BOUNDARY = {"<": "<=", "<=": "<", ">": ">=", ">=": ">"}
FUNCTION_TAIL = {"const", "noexcept", "override", "final", "mutable"}


class Fault:
    __slots__ = ("path", "kind", "start", "end", "replacement", "note")

    def __init__(self, path, kind, start, end, replacement, note=""):
        self.path, self.kind = path, kind
        self.start, self.end, self.replacement, self.note = start, end, replacement, note

    def key(self):
        return (self.path, self.start, self.end, self.replacement)


def spaced(src, tok):
    """Written with blanks on both sides, as the formatter writes a binary operator."""
    return (tok.start > 0 and src[tok.start - 1] in " \n" and tok.end < len(src) and
            src[tok.end] in " \n")


def matching(tokens, i):
    """The index of the bracket that closes the one at i."""
    opener = tokens[i].text
    closer = {"(": ")", "[": "]", "{": "}"}[opener]
    depth = 0
    for j in range(i, len(tokens)):
        if tokens[j].text == opener:
            depth += 1
        elif tokens[j].text == closer:
            depth -= 1
            if depth == 0:
                return j
    return len(tokens) - 1


def integer_value(text):
    body = text.replace("'", "")
    m = re.fullmatch(r"(0[xX][0-9a-fA-F]+|0[bB][01]+|0[0-7]*|[1-9][0-9]*)([uUlL]*)", body)
    if not m:
        return None
    digits, suffix = m.groups()
    if digits.lower().startswith("0x"):
        return int(digits, 16), "x", suffix
    if digits.lower().startswith("0b"):
        return int(digits[2:], 2), "b", suffix
    if len(digits) > 1 and digits.startswith("0"):
        return int(digits, 8), "o", suffix
    return int(digits), "d", suffix


def spell(value, base, suffix):
    if base == "x":
        return hex(value) + suffix
    if base == "b":
        return "0b" + bin(value)[2:] + suffix
    if base == "o":
        return "0" + oct(value)[2:] + suffix
    return str(value) + suffix


class Scanner:
    """Finds the faults of one file."""

    def __init__(self, path, src):
        self.path, self.src = path, src
        self.t = tokenize(src)
        self.faults = []
        self.code = [False] * len(self.t)  # inside a function body
        self.body_kind = {}  # index of a function body's "{" -> what an early return says

    def add(self, kind, start, end, replacement, note=""):
        self.faults.append(Fault(self.path, kind, start, end, replacement, note))

    def scan(self):
        self.mark_code()
        t, src = self.t, self.src
        for i, tok in enumerate(t):
            if not self.code[i]:
                continue
            if tok.kind == "op" and tok.text in NEGATED and spaced(src, tok):
                self.add("comparison", tok.start, tok.end, NEGATED[tok.text])
                if tok.text in BOUNDARY:
                    self.add("comparison", tok.start, tok.end, BOUNDARY[tok.text])
            elif tok.kind == "op" and tok.text in ("&&", "||") and spaced(src, tok):
                self.add("condition", tok.start, tok.end, "||" if tok.text == "&&" else "&&")
            elif tok.kind == "op" and tok.text == "!" and i + 1 < len(t) and t[i + 1].text != "=":
                self.add("condition", tok.start, tok.end, "")
            elif tok.kind == "num":
                self.constant(tok)
            elif tok.kind == "id" and tok.text in ("true", "false"):
                self.add("constant", tok.start, tok.end, "false" if tok.text == "true" else "true")
            elif tok.kind == "id" and tok.text in ("if", "while"):
                self.condition(i)
        self.statements()
        return self.faults

    def constant(self, tok):
        parsed = integer_value(tok.text)
        if parsed is None:
            return
        value, base, suffix = parsed
        self.add("constant", tok.start, tok.end, spell(value + 1, base, suffix))
        if value > 0:
            self.add("constant", tok.start, tok.end, spell(value - 1, base, suffix))

    def condition(self, i):
        t = self.t
        k = i + 1
        if k < len(t) and t[k].text == "constexpr":
            return
        if k >= len(t) or t[k].text != "(":
            return
        close = matching(t, k)
        if i > 0 and t[i].text == "while" and t[i - 1].text == "}" and close + 1 < len(t) and \
                t[close + 1].text == ";":
            do_while = True
        else:
            do_while = False
        # An init-statement stays; only the condition after it changes.
        first = k + 1
        depth = 0
        for j in range(k + 1, close):
            if t[j].text in "([{":
                depth += 1
            elif t[j].text in ")]}":
                depth -= 1
            elif t[j].text == ";" and depth == 0:
                first = j + 1
        if first >= close:
            return
        declares = any(t[j].text == "=" for j in range(first, close))
        start, end = t[first].start, t[close - 1].end
        for value in (("true", "false") if t[i].text == "if" else ("false",)):
            if declares:
                self.add("condition", end, end, "; " + value, f"always {value}")
            else:
                self.add("condition", start, end, value, f"always {value}")
        del do_while

    # Which braces hold code, and what a function returns.
    def mark_code(self):
        t = self.t
        stack = []  # (is code, index of "{")
        for i, tok in enumerate(t):
            inside = bool(stack) and stack[-1][0]
            self.code[i] = inside
            if tok.text == "{":
                prev = t[i - 1].text if i > 0 else ""
                if inside:
                    is_code = prev in (";", "{", "}", ")", "else", "do", "try", ":", "]") or \
                        prev in FUNCTION_TAIL
                    if prev == ")" and self.braced_init(i):
                        is_code = False
                else:
                    is_code = prev == ")" or prev in FUNCTION_TAIL
                    if is_code:
                        self.body_kind[i] = self.return_kind(i)
                if inside and prev in (")", "]") and self.is_lambda(i):
                    self.body_kind[i] = None  # a lambda's return type is not known here
                stack.append((is_code, i))
            elif tok.text == "}" and stack:
                stack.pop()

    def braced_init(self, i):
        """`f(x) {` inside code is a block after if/for/while/switch/catch, else an initializer."""
        t = self.t
        j = i - 1
        depth = 0
        while j >= 0:
            if t[j].text == ")":
                depth += 1
            elif t[j].text == "(":
                depth -= 1
                if depth == 0:
                    break
            j -= 1
        before = t[j - 1].text if j > 0 else ""
        return before not in ("if", "for", "while", "switch", "catch", "]", "constexpr") and \
            not (t[j - 1].kind == "op" and before == ">")  # a lambda with template arguments

    def is_lambda(self, i):
        t = self.t
        j = i - 1
        if t[j].text == "]":
            return True
        depth = 0
        while j >= 0:
            if t[j].text == ")":
                depth += 1
            elif t[j].text == "(":
                depth -= 1
                if depth == 0:
                    break
            j -= 1
        return j > 0 and t[j - 1].text == "]"

    def return_kind(self, brace):
        """What an early return in the function whose body opens at `brace` says, or None."""
        t = self.t
        j = brace - 1
        while j >= 0 and t[j].text in FUNCTION_TAIL:
            j -= 1
        if t[j].text != ")":
            return None
        depth = 0
        while j >= 0:
            if t[j].text == ")":
                depth += 1
            elif t[j].text == "(":
                depth -= 1
                if depth == 0:
                    break
            j -= 1
        # A constructor's initializer list: `Name(...) : a_(x), b_(y) {`.
        k = j - 1
        head = []
        while k >= 0 and t[k].text not in (";", "{", "}") and not (
                t[k].text == ":" and k > 0 and t[k - 1].text in ("public", "private", "protected")):
            head.append(t[k])
            k -= 1
        head.reverse()
        texts = [x.text for x in head]
        if ":" in texts and texts.index(":") > 0 and texts[texts.index(":") - 1] == ")":
            return "return;"
        if not head:
            return None
        name = head[-1].text
        if len(head) >= 2 and head[-2].text == "~":
            return "return;"
        if len(head) >= 3 and head[-2].text == "::" and head[-3].text == name:
            return "return;"
        if len(head) == 1 or (len(head) >= 2 and head[-2].text == "explicit"):
            return "return;"  # a constructor declared in its class
        kind = texts[:-1]
        if "operator" in texts:
            return None
        if "void" in kind and "*" not in kind:
            return "return;"
        if any(x in ("&", "&&", "auto", "*") for x in kind):
            return None
        if kind and kind[-1] == "bool":
            return "bool"
        return "return {};"

    # Statements: a call deleted, an early return put before one.
    def statements(self):
        t = self.t
        for brace, kind in self.body_kind.items():
            if kind is None:
                continue
            end = matching(t, brace)
            for start in self.statement_starts(brace, end):
                if t[start].text in ("case", "default", "}"):
                    continue
                # Before a return that says the same, a return changes nothing.
                said = ""
                if t[start].text == "return":
                    stop = self.statement_end(start, end)
                    said = "".join(x.text for x in t[start:stop + 1])
                for text in (("return false;", "return true;") if kind == "bool" else (kind,)):
                    if text.replace(" ", "") != said:
                        self.add("early return", t[start].start, t[start].start, text + " ")
        for i in range(len(t)):
            if self.code[i] and self.starts_statement(i):
                self.call(i)

    def statement_starts(self, brace, end):
        """The statements right inside the body, each by its first token."""
        t = self.t
        starts = []
        i = brace + 1
        while i < end:
            starts.append(i)
            i = self.statement_end(i, end) + 1
        return starts

    def statement_end(self, i, limit):
        t = self.t
        tok = t[i].text
        if tok == "{":
            return matching(t, i)
        if tok in ("if", "while", "for", "switch"):
            j = i + 1
            if j < limit and t[j].text == "constexpr":
                j += 1
            close = matching(t, j)
            body_end = self.statement_end(close + 1, limit)
            if tok == "if" and body_end + 1 < limit and t[body_end + 1].text == "else":
                return self.statement_end(body_end + 2, limit)
            return body_end
        if tok == "do":
            body_end = self.statement_end(i + 1, limit)
            j = body_end + 1  # while ( ... ) ;
            return matching(t, j + 1) + 1
        if tok == "try":
            j = matching(t, i + 1)
            while j + 1 < limit and t[j + 1].text == "catch":
                j = matching(t, matching(t, j + 2) + 1)
            return j
        if tok in ("case", "default"):
            j = i
            while j < limit and t[j].text != ":":
                j += 1
            return j
        depth = 0
        j = i
        while j < limit:
            x = t[j].text
            if x in "([{":
                depth += 1
            elif x in ")]}":
                depth -= 1
                if depth < 0:
                    return j - 1
            elif x == ";" and depth == 0:
                return j
            j += 1
        return limit - 1

    def starts_statement(self, i):
        t = self.t
        if i == 0:
            return False
        prev = t[i - 1].text
        if prev in (";", "{", "}", "else", "do"):
            return True
        if prev == ")":
            j = i - 1
            depth = 0
            while j >= 0:
                if t[j].text == ")":
                    depth += 1
                elif t[j].text == "(":
                    depth -= 1
                    if depth == 0:
                        break
                j -= 1
            return j > 0 and t[j - 1].text in ("if", "for", "while")
        return False

    def call(self, i):
        """`name(...);`, `a.b(...);`, `a->b(...).c(...);` deleted."""
        t = self.t
        j = i
        if t[j].text == "::":
            j += 1
        if t[j].kind != "id" or t[j].text in KEYWORDS:
            return
        j += 1
        while j + 1 < len(t) and t[j].text in ("::", ".", "->") and t[j + 1].kind == "id":
            j += 2
        if j >= len(t) or t[j].text != "(":
            return
        while True:
            j = matching(t, j) + 1
            if j + 2 < len(t) and t[j].text in (".", "->") and t[j + 1].kind == "id" and \
                    t[j + 2].text == "(":
                j += 2
                continue
            break
        if j >= len(t) or t[j].text != ";":
            return
        self.add("call deleted", t[i].start, t[j].start, "")


def product_files(root):
    files = []
    for top in PRODUCT_DIRS:
        for directory, _, names in os.walk(os.path.join(root, top)):
            for name in names:
                if name.endswith((".cpp", ".h")):
                    files.append(os.path.relpath(os.path.join(directory, name), root))
    return sorted(files)


def all_faults(root, files):
    faults = []
    for path in files:
        with open(os.path.join(root, path), encoding="utf-8", errors="surrogateescape") as f:
            src = f.read()
        found = Scanner(path, src).scan()
        seen = set()
        for fault in found:
            if fault.key() not in seen:
                seen.add(fault.key())
                faults.append(fault)
    return faults


# ---------------------------------------------------------------------------------------------
# How a fault reads in the report, and the list of the equivalent ones.

def line_of(src, offset):
    return src.count("\n", 0, offset) + 1


def changed_lines(src, fault):
    """The line the fault starts on, before and after (the whole statement for a call)."""
    first = src.rfind("\n", 0, fault.start) + 1
    last = src.find("\n", fault.end)
    last = len(src) if last < 0 else last
    before = src[first:last]
    after = src[first:fault.start] + fault.replacement + src[fault.end:last]
    squash = lambda s: " ".join(s.split())
    return squash(before), squash(after)


def load_equivalents(path):
    """Entries of three lines: `= FILE: reason`, `- the line`, `+ the line with the fault`."""
    entries = {}
    if not path or not os.path.exists(path):
        return entries
    with open(path, encoding="utf-8") as f:
        lines = [l.rstrip("\n") for l in f if l.strip() and not l.startswith("#")]
    for k in range(0, len(lines) - 2, 3):
        head, minus, plus = lines[k], lines[k + 1], lines[k + 2]
        if not (head.startswith("= ") and minus.startswith("- ") and plus.startswith("+ ")):
            sys.exit(f"{path}: entry {k // 3 + 1} is not '= FILE: reason', '- line', '+ line'")
        file_part, _, reason = head[2:].partition(": ")
        squash = lambda s: " ".join(s.split())
        entries[(file_part.strip(), squash(minus[2:]), squash(plus[2:]))] = reason.strip()
    return entries


# ---------------------------------------------------------------------------------------------
# Building and testing in scratch copies.

def run(command, cwd=None, timeout=None, env=None):
    """Runs a command in a process group of its own; (exit code or None on timeout, output)."""
    proc = subprocess.Popen(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            stdin=subprocess.DEVNULL, start_new_session=True, env=env)
    try:
        out, _ = proc.communicate(timeout=timeout)
        return proc.returncode, out.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        out, _ = proc.communicate()
        return None, out.decode("utf-8", "replace")


def failed_tests(output):
    names = []
    after = output.split("The following tests FAILED:", 1)
    if len(after) == 2:
        for line in after[1].splitlines():
            m = re.match(r"\s*\d+ - (\S+) \((.*)\)", line)
            if m and m.group(2) != "Not Run":
                names.append(m.group(1))
    return names


class Worker:
    def __init__(self, number, args, tree):
        self.number = number
        self.args = args
        self.root = os.path.join(args.work, f"worker{number}")
        self.src = os.path.join(self.root, "src")
        self.build = os.path.join(self.root, "build")
        self.tree = tree
        self.suite_seconds = None

    def log(self, text):
        with open(os.path.join(self.root, "log.txt"), "a", encoding="utf-8") as f:
            f.write(text + "\n")

    def prepare(self, files):
        os.makedirs(self.root, exist_ok=True)
        for path in files:
            target = os.path.join(self.src, path)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy2(os.path.join(self.tree, path), target)
        # Warnings are errors, as scripts/test.sh builds: a fault the compiler warns of never
        # gets past the build.
        flags = ["-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DVORNAK_REQUIRE_TESTS=ON",
                 "-DVORNAK_WERROR=ON",
                 "-DCMAKE_INTERPROCEDURAL_OPTIMIZATION=OFF",
                 # The code of RelWithDebInfo, without the debug information that every link
                 # of every test program would copy.
                 "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG",
                 "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG"]
        code, out = run(["cmake", "-S", self.src, "-B", self.build, "-G", "Ninja"] + flags)
        if code != 0:
            raise SystemExit(f"worker {self.number}: configuring failed:\n{out[-3000:]}")
        code, out = self.compile()
        if code != 0:
            raise SystemExit(f"worker {self.number}: the unchanged tree does not build:\n"
                             f"{out[-3000:]}")
        started = time.monotonic()
        code, out = self.test(timeout=1800)
        self.suite_seconds = time.monotonic() - started
        if code != 0:
            raise SystemExit(f"worker {self.number}: the suite fails on the unchanged tree: "
                             f"{', '.join(failed_tests(out)) or out[-3000:]}")
        self.log(f"suite passes unchanged in {self.suite_seconds:.1f} s")

    def compile(self):
        # A fault that sends the compiler into a loop of its own is one that did not compile.
        code, out = run(["ninja", "-C", self.build, f"-j{self.args.build_jobs}"], timeout=1800)
        return (1 if code is None else code), out

    def test(self, timeout, only=None):
        command = ["ctest", "--test-dir", self.build, "-j", str(self.args.test_jobs),
                   "--stop-on-failure", "--no-tests=error"]
        if only:
            command += ["-R", "^(" + "|".join(re.escape(n) for n in only) + ")$"]
        if self.args.exclude:
            command += ["-E", self.args.exclude]
        return run(command, timeout=timeout)

    def try_fault(self, fault, original):
        path = os.path.join(self.src, fault.path)
        mutated = original[:fault.start] + fault.replacement + original[fault.end:]
        with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
            f.write(mutated)
        try:
            code, out = self.compile()
            if code != 0:
                return "not compiled", []
            limit = self.suite_seconds * self.args.timeout_factor + 60
            code, out = self.test(timeout=limit)
            if code is None:
                return "killed", ["(the suite ran past its time)"]
            if code == 0:
                return "survived", []
            failing = failed_tests(out)
            if not failing:
                return "killed", ["(ctest failed: " + out.strip().splitlines()[-1] + ")"]
            # A kill counts when it repeats: a test that failed only once under load is no kill.
            code, _ = self.test(timeout=limit, only=failing)
            if code == 0:
                code, out = self.test(timeout=limit)
                if code == 0:
                    return "survived", ["(a test failed once and passed twice: flaky)"]
                failing = failed_tests(out) or failing
            return "killed", failing
        finally:
            with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
                f.write(original)


def main():
    parser = argparse.ArgumentParser(
        description="Runs a seeded sample of small faults over the product code against the "
        "suite, each in a scratch copy of the tree, and reports what survives.")
    parser.add_argument("--seed", type=int, help="the sample's seed (default: a new one, printed)")
    parser.add_argument("--count", type=int, default=200, help="faults to try (default 200)")
    parser.add_argument("--jobs", type=int, default=6, help="faults tried at once (default 6)")
    parser.add_argument("--build-jobs", type=int, default=2,
                        help="compilers each of them runs (default 2)")
    parser.add_argument("--test-jobs", type=int, default=2,
                        help="tests each of them runs at once (default 2)")
    parser.add_argument("--exclude", default=DEFAULT_EXCLUDE,
                        help="tests left out, a ctest regular expression (default: the slow "
                        "ones: %(default)s)")
    parser.add_argument("--files", nargs="*", help="only these product files")
    parser.add_argument("--work", help="the scratch directory (default: a new one in $TMPDIR, "
                        "removed at the end)")
    parser.add_argument("--keep", action="store_true", help="keep the scratch directory")
    parser.add_argument("--equivalent", default="scripts/mutate-equivalent.txt",
                        help="the list of known equivalent faults (default %(default)s)")
    parser.add_argument("--timeout-factor", type=float, default=4.0,
                        help="a suite that runs this many times its usual time (plus a minute) "
                        "is a kill (default 4)")
    parser.add_argument("--only", nargs="*", metavar="FILE:LINE",
                        help="of the sample, try only the faults at these places (as the report "
                        "names them), e.g. to see the survivors of a run die after new tests")
    parser.add_argument("--list", action="store_true",
                        help="only print the sample, without building anything")
    args = parser.parse_args()

    tree = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
    os.chdir(tree)
    files = args.files or product_files(tree)
    faults = all_faults(tree, files)
    if args.seed is None:
        args.seed = random.SystemRandom().randrange(1, 1 << 31)
    sample = random.Random(args.seed).sample(faults, min(args.count, len(faults)))
    sources = {}
    for path in {f.path for f in sample}:
        with open(path, encoding="utf-8", errors="surrogateescape") as f:
            sources[path] = f.read()
    if args.only is not None:
        places = set(args.only)
        sample = [f for f in sample if f"{f.path}:{line_of(sources[f.path], f.start)}" in places]
    print(f"seed {args.seed}: {len(sample)} faults of {len(faults)} in {len(files)} files",
          flush=True)
    if args.list:
        for fault in sample:
            src = sources[fault.path]
            before, after = changed_lines(src, fault)
            print(f"{fault.path}:{line_of(src, fault.start)} {fault.kind}\n  - {before}\n"
                  f"  + {after}")
        return 0

    equivalents = load_equivalents(args.equivalent)
    made_work = args.work is None
    args.work = os.path.abspath(args.work or tempfile.mkdtemp(prefix="vornak-mutate."))
    if made_work:
        # The suite runs the built programs as other users too (the owner checks): they must be
        # able to reach them, which mkdtemp's 0700 would not let them.
        os.chmod(args.work, 0o755)
    tracked = subprocess.run(["git", "ls-files", "-z"], capture_output=True, check=True,
                             cwd=tree).stdout.decode().split("\0")
    tracked = [p for p in tracked if p and os.path.isfile(p)]
    print(f"scratch copies in {args.work}; building {args.jobs} of them", flush=True)
    workers = [Worker(k, args, tree) for k in range(args.jobs)]
    errors = []

    def prepare(worker):
        try:
            worker.prepare(tracked)
        except SystemExit as e:
            errors.append(str(e))

    threads = [threading.Thread(target=prepare, args=(w,)) for w in workers]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    if errors:
        print("\n".join(errors), file=sys.stderr)
        return 1
    print(f"the suite passes unchanged in {min(w.suite_seconds for w in workers):.0f} s "
          f"(tests left out: {args.exclude})", flush=True)

    results = [None] * len(sample)
    next_index = [0]
    lock = threading.Lock()

    def work(worker):
        while True:
            with lock:
                index = next_index[0]
                next_index[0] += 1
            if index >= len(sample):
                return
            fault = sample[index]
            outcome, tests = worker.try_fault(fault, sources[fault.path])
            results[index] = (outcome, tests)
            src = sources[fault.path]
            before, after = changed_lines(src, fault)
            worker.log(f"{fault.path}:{line_of(src, fault.start)} {fault.kind}: {outcome} "
                       f"{' '.join(tests)}\n  - {before}\n  + {after}")
            with lock:
                done = sum(r is not None for r in results)
                print(f"[{done}/{len(sample)}] {fault.path}:{line_of(src, fault.start)} "
                      f"{fault.kind}: {outcome}", flush=True)

    threads = [threading.Thread(target=work, args=(w,)) for w in workers]
    for th in threads:
        th.start()
    for th in threads:
        th.join()

    compiled = [i for i, r in enumerate(results) if r[0] != "not compiled"]
    killed = [i for i in compiled if results[i][0] == "killed"]
    survived = [i for i in compiled if results[i][0] == "survived"]
    equivalent, surviving = [], []
    for i in survived:
        fault = sample[i]
        before, after = changed_lines(sources[fault.path], fault)
        reason = equivalents.get((fault.path, before, after))
        (equivalent if reason else surviving).append((i, reason))

    def describe(i):
        fault = sample[i]
        src = sources[fault.path]
        before, after = changed_lines(src, fault)
        note = " ".join(results[i][1])
        return (f"  {fault.path}:{line_of(src, fault.start)} {fault.kind}"
                f"{' ' + note if note else ''}\n    - {before}\n    + {after}")

    print()
    print(f"seed {args.seed}: tried {len(sample)}, compiled {len(compiled)}, killed {len(killed)}, "
          f"equivalent {len(equivalent)}, surviving {len(surviving)}")
    changing = len(compiled) - len(equivalent)
    if changing:
        print(f"killed {100.0 * len(killed) / changing:.1f} % of the {changing} faults that are "
              f"not listed as equivalent")
    if equivalent:
        print("equivalent (scripts/mutate-equivalent.txt says why):")
        for i, reason in equivalent:
            print(describe(i) + f"\n    = {reason}")
    if surviving:
        print("surviving:")
        for i, _ in surviving:
            print(describe(i))
    if made_work and not args.keep:
        shutil.rmtree(args.work, ignore_errors=True)
    else:
        print(f"each worker's log is in {args.work}/worker*/log.txt")
    return 0


if __name__ == "__main__":
    sys.exit(main())
