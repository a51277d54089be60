#!/usr/bin/env python3
"""Process tests of the Windows programs under wine64, driven from this machine; on Windows
itself (--wine "") the transcripts and the confinement groups run the programs as they are.

One group of cases per run, named by the first argument:
  transcripts  every byte-exact transcript through the .exe servers
  output       a closed reply pipe stops a server with 101; a missing standard output or input
  console      a server on a real console (wine under a pty): typed text, Ctrl+Z
  confinement  each restriction read back and tried, where wine carries it out
  mcp-call     mcp-call.exe against the .exe servers: answers, statuses, timeouts, Ctrl+C
Exits 0 when every case passed, 1 when one failed, 77 when the group was skipped; the last line
says how many cases passed and failed.
"""

import argparse
import os
import select
import signal
import subprocess
import sys
import tempfile
import threading
import time

if os.name == "posix":  # the console group drives wine through a pty; on Windows there is none
    import pty
    import termios
    import tty

PASSED, FAILED, SKIPPED = [], [], []


def check(name, condition, detail=""):
    (PASSED if condition else FAILED).append(name)
    if not condition:
        print(f"FAILED: {name}" + (f"\n  {detail}" if detail else ""))


def skip(name, reason):
    SKIPPED.append(name)
    print(f"skipped: {name}: {reason}")


def windows_path(path):
    """The path as a Windows program under wine sees it: drive Z: is the root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run(args, command, stdin=b"", timeout=120, **options):
    # An empty --wine runs the programs as they are, on Windows itself.
    runner = [args.wine] if args.wine else []
    if stdin is None:
        options.setdefault("stdin", subprocess.DEVNULL)
        return subprocess.run(runner + command, capture_output=True, timeout=timeout, **options)
    return subprocess.run(runner + command, input=stdin, capture_output=True, timeout=timeout,
                          **options)


def read_transcript(path):
    requests, replies = [], []
    with open(path, "rb") as file:
        for line in file.read().split(b"\n"):
            if line.startswith(b"> "):
                requests.append(line[2:] + b"\n")
            elif line.startswith(b"< "):
                replies.append(line[2:] + b"\n")
    return b"".join(requests), b"".join(replies)


def group_transcripts(args):
    plugins = os.path.join(args.source, "backend/extensions/community/plugins")
    cases = [
        (args.echo_server, os.path.join(plugins, "frame/testdata/echo_session.transcript")),
        (args.prose_auditor, os.path.join(plugins, "prose-auditor/testdata/session.transcript")),
        (args.learning_pacer, os.path.join(plugins, "learning-pacer/testdata/session.transcript")),
    ]
    for program, transcript in cases:
        requests, replies = read_transcript(transcript)
        result = run(args, [program], requests)
        name = os.path.basename(transcript) + " through " + os.path.basename(program)
        check(name + ": replies byte for byte", result.stdout == replies,
              f"got {result.stdout[:300]!r}")
        check(name + ": no carriage return", b"\r" not in result.stdout)
        check(name + ": exit status 0", result.returncode == 0, f"status {result.returncode}")
        check(name + ": standard error silent", result.stderr == b"", repr(result.stderr[:300]))


PING = b'{"jsonrpc":"2.0","id":1,"method":"ping"}\n'


def group_output(args):
    # The host reads one reply and closes the pipe: the next write fails, and the server stops
    # with 101 and the system's reason.
    server = subprocess.Popen([args.wine, args.prose_auditor], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    server.stdin.write(PING)
    server.stdin.flush()
    first = server.stdout.readline()
    server.stdout.close()
    try:
        for _ in range(2000):
            server.stdin.write(PING)
        server.stdin.close()
    except BrokenPipeError:
        pass
    status = server.wait(timeout=120)
    error = server.stderr.read()
    check("closed pipe: the first reply whole", first == b'{"jsonrpc":"2.0","id":1,"result":{}}\n',
          repr(first))
    check("closed pipe: exit status 101", status == 101, f"status {status}")
    check("closed pipe: one line on standard error",
          error.startswith(b"failed printing to stdout: ") and error.count(b"\n") == 1,
          repr(error))

    # Started without a standard output: the replies go nowhere and every request is read.
    result = subprocess.run([args.wine, args.prose_auditor], input=PING * 3,
                            stderr=subprocess.PIPE, timeout=120, preexec_fn=lambda: os.close(1))
    check("no standard output: exit status 0", result.returncode == 0,
          f"status {result.returncode}, {result.stderr[:200]!r}")
    # Started with a standard output handle that is not open: found before strict handle checks
    # go on, the replies are discarded and the server ends as usual. (Under wine the checks
    # are not carried out, so a use of such a handle could not end the process here anyway.)
    result = run(args, [args.handle_host, "invalid-output", windows_path(args.prose_auditor)], None)
    check("standard output not open: replies discarded, exit status 0",
          result.stdout.replace(b"\r", b"") == b"exit 0\n",
          f"{result.stdout[:200]!r} {result.stderr[:200]!r}")
    # A host that writes no bytes to the input pipe between two requests: the read of none is
    # not the end of the input, and the second request is answered too.
    result = run(args, [args.handle_host, "zero-write", windows_path(args.prose_auditor)], None)
    check("a write of no bytes on the input pipe is not its end",
          result.stdout.replace(b"\r", b"") ==
          b'{"jsonrpc":"2.0","id":1,"result":{}}\n{"jsonrpc":"2.0","id":2,"result":{}}\nexit 0\n',
          f"{result.stdout[:300]!r} {result.stderr[:200]!r}")
    # Started without a standard input: the end of input at once.
    result = run(args, [args.prose_auditor], None, preexec_fn=lambda: os.close(0))
    check("no standard input: exit status 0 and no reply",
          result.returncode == 0 and result.stdout == b"",
          f"status {result.returncode}, {result.stdout[:200]!r}")


class Console:
    """A program under wine with a pty as its terminal, which wine turns into a real console."""

    def __init__(self, args, command):
        self.master, slave = pty.openpty()
        attributes = termios.tcgetattr(slave)
        # The pty neither adds a carriage return of its own nor turns Enter into a line feed:
        # wine's console takes the keys as a terminal sends them.
        attributes[0] &= ~termios.ICRNL
        attributes[1] &= ~termios.ONLCR
        termios.tcsetattr(slave, termios.TCSANOW, attributes)
        self.process = subprocess.Popen([args.wine] + command, stdin=slave, stdout=slave,
                                        stderr=slave, start_new_session=True)
        os.close(slave)
        self.output = b""
        # Wine shows its console by hiding the cursor first; keys typed before then may be lost.
        self.read_until(b"\x1b[?25", 2)

    def type(self, text):
        os.write(self.master, text)

    def read_until(self, wanted, seconds=30):
        end = time.monotonic() + seconds
        while wanted not in self.output and time.monotonic() < end:
            ready, _, _ = select.select([self.master], [], [], 0.2)
            if ready:
                try:
                    self.output += os.read(self.master, 65536)
                except OSError:
                    break
        return wanted in self.output

    def wait(self, seconds=30):
        end = time.monotonic() + seconds
        while self.process.poll() is None and time.monotonic() < end:
            self.read_until(b"\x00never", 0.2)
        return self.process.poll()

    def close(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        os.close(self.master)


def group_console(args):
    probe = Console(args, [args.echo_server])
    # A line typed with Chinese in it comes back, its id shown as the same characters.
    probe.type('{"jsonrpc":"2.0","id":"héllo 中","method":"ping"}\r'.encode())
    got = probe.read_until('{"jsonrpc":"2.0","id":"héllo 中","result":{}}'.encode())
    check("console: a typed line with Chinese is answered in Chinese", got, repr(probe.output[-300:]))
    # Wine's console takes Ctrl+Z as a key of its own line editing and hands the program nothing
    # for it, so the keystroke cannot reach a server here; what the server does with the text a
    # Windows console hands over for it is tested on its own (Utf8Text.ConsoleTextToUtf8).
    skip("console: Ctrl+Z at the start and in the middle of a line",
         "wine's console swallows the Ctrl+Z keystroke (the conversion is a unit test)")
    # The end of the console's input as wine's console gives it: the terminal closing.
    probe.close()


def group_confinement(args):
    result = run(args, [args.confinement_probe])
    if result.returncode == 77:
        skip("confinement", "the system applied none of the restrictions")
        return
    lines = dict(line.split(": ", 1) for line in
                 result.stdout.decode().replace("\r", "").splitlines() if ": " in line)
    wine = lines.get("wine")
    print("probe:", lines)
    tries = {"dynamic code prohibited": "executable memory",
             "one process in the job": "child process"}
    for policy in ["dynamic code prohibited", "strict handle checks", "extension points disabled",
                   "images from System32 only", "one process in the job"]:
        value = lines.get(policy)
        if value == "1":
            check(f"confinement: {policy} reads back as set", True)
            if policy in tries:
                check(f"confinement: {tries[policy]} refused", lines.get(tries[policy]) == "refused",
                      lines.get(tries[policy]))
        elif wine:
            skip(f"confinement: {policy}",
                 f"wine {wine} does not apply this restriction, or does not report it (read back: {value})")
            if policy in tries:
                skip(f"confinement: {tries[policy]}", f"under wine: {lines.get(tries[policy])}")
        else:
            check(f"confinement: {policy} reads back as set", False, f"read back: {value}")


def group_mcp_call(args):
    prose, pacer = windows_path(args.prose_auditor), windows_path(args.learning_pacer)
    listing = run(args, [args.mcp_call, prose, "--list"])
    check("mcp-call: lists the tools, in Chinese, without carriage returns",
          listing.returncode == 0 and listing.stdout == (
              "inspect_markdown\n"
              "    本地检查 Markdown 摘要，不读取或修改文件。\n"
              "    arguments: text (string, maxLength 100000, required)\n"
              "selection_report\n"
              "    检查 Loomstead 当前选区。\n"
              "    arguments: _quillfen (object, required)\n").encode(),
          f"status {listing.returncode}, {listing.stdout[:400]!r} {listing.stderr[:200]!r}")

    with tempfile.NamedTemporaryFile("wb", suffix=".md", delete=False) as note:
        note.write("# 标题\n- [ ] 任务\n- [x] done\n".encode())
    try:
        inspected = run(args, [args.mcp_call, prose, "inspect_markdown",
                               "text=@" + windows_path(note.name)])
        check("mcp-call: an argument file with Chinese, read as bytes",
              inspected.returncode == 0 and b'"characters": 25' in inspected.stdout
              and b'"open_tasks": 1' in inspected.stdout,
              f"status {inspected.returncode}, {inspected.stdout[:400]!r} {inspected.stderr[:200]!r}")
    finally:
        os.unlink(note.name)

    sprint = run(args, [args.mcp_call, pacer, "build_sprint", "topic=线性代数", "days=1",
                        "daily_minutes=15", "confidence=1"])
    check("mcp-call: a Chinese argument from the UTF-16 command line",
          sprint.returncode == 0 and '"topic": "线性代数"'.encode() in sprint.stdout,
          f"status {sprint.returncode}, {sprint.stdout[:300]!r}")

    statuses = [
        ("tool error", [pacer, "build_sprint", "topic=abc", "days=31"], 1, "规划参数超出允许范围"),
        ("cannot start", [windows_path("/nonexistent/server.exe"), "t"], 6, "cannot start"),
        ("usage", [prose], 2, "give --list or a tool name"),
        ("bad timeout", ["--timeout", "0", prose, "t"], 2, "bad --timeout: 0"),
        ("missing file", [prose, "t", "text=@" + windows_path("/nonexistent/note.md")], 2,
         "cannot read"),
    ]
    for name, command, want, message in statuses:
        result = run(args, [args.mcp_call] + command)
        check(f"mcp-call: {name} gives status {want}",
              result.returncode == want and message.encode() in result.stderr,
              f"status {result.returncode}, {result.stderr[:300]!r}")

    # A server that writes 256 KiB to its standard error before it answers, to a caller that
    # reads mcp-call's standard output to its end before its standard error, and a notification
    # once its input ends: the server's standard error is mcp-call's own pipe, relayed, and its
    # output is read until it exits, so the call answers and ends with 0.
    runner = [args.wine] if args.wine else []
    call = subprocess.Popen(runner + [args.mcp_call, "--timeout", "10",
                                      windows_path(args.noisy_server), "t"],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    # A call that stalls is killed, which ends the reads below.
    killer = threading.Timer(60, call.kill)
    killer.start()
    answer = call.stdout.read()
    errors = call.stderr.read()
    status = call.wait()
    killer.cancel()
    check("mcp-call: a server's flood of standard error neither stalls the call nor its end",
          status == 0 and answer == b"answered through the noise\n",
          f"status {status}, {answer[:200]!r} {errors[-300:]!r}")
    check("mcp-call: the server's standard error is passed on",
          errors.startswith(b"noise 0\nnoise 1\n"), f"{errors[:200]!r}")

    # A server that never answers: status 5 within the bound, and its job ends with it.
    silent = windows_path(args.silent_server)
    started = time.monotonic()
    result = run(args, [args.mcp_call, "--timeout", "1", silent, "t"])
    check("mcp-call: no reply in time gives status 5",
          result.returncode == 5 and b"no complete reply to initialize within 1 s" in result.stderr,
          f"status {result.returncode}, {result.stderr[:300]!r}")
    check("mcp-call: the timed-out call ends soon after its bound",
          time.monotonic() - started < 30, f"{time.monotonic() - started:.1f} s")
    check("mcp-call: nothing left running after a timeout", not silent_servers_running(),
          "a silent_server.exe still runs")

    # mcp-call ended at any moment of its start (SIGTERM, which wine carries out as the end of the
    # process), the server's creation included: the server is created in its job, so none is
    # left running, suspended or not.
    for trial in range(40):
        call = subprocess.Popen([args.wine, args.mcp_call, "--timeout", "60", silent, "t"],
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        time.sleep(0.3 + 0.05 * trial)
        call.send_signal(signal.SIGTERM)
        call.wait(timeout=60)
    check("mcp-call: nothing left running when it is ended while the server starts",
          not silent_servers_running(), "a silent_server.exe still runs")
    for entry in os.listdir("/proc"):  # for the cases below, should one be left
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as file:
                if file.read().split(b"\0")[0].endswith(b"silent_server.exe"):
                    os.kill(int(entry), signal.SIGKILL)
        except (OSError, ValueError):
            pass

    # Ctrl+C on mcp-call's console ends the server's job and mcp-call, with Windows' status for
    # it (0xC000013A, of which the last byte reaches this side).
    console = Console(args, [args.mcp_call, "--timeout", "60", silent, "t"])
    time.sleep(3)
    console.type(b"\x03")
    status = console.wait(20)
    if status is None:
        skip("mcp-call: Ctrl+C ends it with the Ctrl+C status",
             "wine's console under a pty delivers no Ctrl+C control event to any program")
    else:
        check("mcp-call: Ctrl+C ends it with the Ctrl+C status", status == 0x3A, f"status {status}")
    # However mcp-call ends, killed included, its job ends the server with it.
    console.close()
    check("mcp-call: nothing left running once it has ended", not silent_servers_running(),
          "a silent_server.exe still runs")


def silent_servers_running():
    """Whether a silent_server.exe still runs: wine runs each Windows program as a process here."""
    time.sleep(2)
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as file:
                arguments = file.read().split(b"\0")
        except OSError:
            continue
        # Wine names a process by its program; this script has the path among its arguments.
        if arguments[0].endswith(b"silent_server.exe"):
            return True
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("group")
    for option in ["wine", "source", "prose-auditor", "learning-pacer", "echo-server", "mcp-call",
                   "confinement-probe", "silent-server", "handle-host"]:
        parser.add_argument("--" + option, required=True)
    parser.add_argument("--noisy-server", help="for the mcp-call group")
    args = parser.parse_args()
    groups = {"transcripts": group_transcripts, "output": group_output, "console": group_console,
              "confinement": group_confinement, "mcp-call": group_mcp_call}
    groups[args.group](args)
    print(f"{len(PASSED)} passed, {len(FAILED)} failed, {len(SKIPPED)} skipped")
    if FAILED:
        return 1
    return 77 if SKIPPED and not PASSED else 0


if __name__ == "__main__":
    sys.exit(main())
