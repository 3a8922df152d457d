"""A run of a program stopped at a moment it cannot pass by: strace sends it SIGSTOP as it makes a
chosen system call, every thread of it stops, the test acts (kills it, cuts the power, moves its
folder, signals it) and then lets it go on. The moments are ones a run is sure to meet once:
(call, the path it names, which such call)."""
import os
import re
import signal
import tempfile
import time


def opening(path):
    """The run has just opened this input, named as the run names it: a name a walk found by its
    name alone, opened in its folder. Every input is opened once. Outputs before it are being written, or are in groups on their way to the disk."""
    return ("openat", path, 1)


def naming(output, replacing=False):
    """The run has just given this output its name (a name in its folder, not a path): its group
    is being put in place, the names not yet on the disk. An output that replaces an earlier one
    is linked under a hidden name first, then renamed over it: the moment is that rename."""
    return ("renameat" if replacing else "linkat", output, 1)


def reporting(line):
    """The run is about to print its report's line'th line to its terminal (the path given to
    Stop): those before it are printed."""
    return ("write", None, line)


class Stop:
    """Stops a program at `moment`. wrap() gives the command to start in its place; the program's
    standard error goes to the file `errors` (a path), strace's own notes elsewhere."""

    def __init__(self, moment, terminal=None):
        self.moment = moment
        self.terminal = terminal
        self.trace = tempfile.NamedTemporaryFile(prefix="kestrin-stops-")
        self.notes = tempfile.TemporaryFile()
        self.tracer = None

    def wrap(self, command, errors):
        call, path, nth = self.moment
        return ["strace", "-f", "-qq", "-o", self.trace.name, "-P", path or self.terminal,
                "-e", "trace=" + call, "-e", "inject=%s:signal=SIGSTOP:when=%d" % (call, nth),
                "/bin/sh", "-c", 'errors=$1; shift; exec "$@" 2>"$errors"', "sh", errors] + command

    def started(self, tracer):
        """The strace process started with wrap()'s command; its standard error is self.notes."""
        self.tracer = tracer

    def program(self):
        """The program's process id (strace's child), or None before it is started."""
        try:
            with open("/proc/%d/task/%d/children" % (self.tracer.pid, self.tracer.pid)) as f:
                children = f.read().split()
        except OSError:
            return None
        return int(children[0]) if children else None

    def stopped(self, seconds=300):
        """Waits until the run has stopped at its moment, every thread of it. False if it ended
        without meeting it (the program no longer makes that call there)."""
        deadline = time.monotonic() + seconds
        while self.tracer.poll() is None:
            pid = self.program()
            try:
                threads = {int(t) for t in os.listdir("/proc/%d/task" % pid)} if pid else None
            except OSError:
                threads = None
            with open(self.trace.name) as trace:
                stops = [re.match(r"(?:(\d+) +)?--- stopped by SIGSTOP ---$", line.rstrip()) for line in trace]
            # With a single thread strace leaves out the thread's number.
            if threads and threads <= {int(m.group(1) or pid) for m in stops if m}:
                return True
            if time.monotonic() > deadline:
                raise AssertionError("the run did not stop at its moment %s in %d s" % (self.moment, seconds))
            time.sleep(0.01)
        return False

    def signal(self, number):
        """Sends the program a signal (strace then ends as the program does)."""
        pid = self.program()
        if pid:
            os.kill(pid, number)

    def resume(self):
        self.signal(signal.SIGCONT)

    def tracer_notes(self):
        self.notes.seek(0)
        return self.notes.read().decode(errors="replace")

    def close(self):
        self.trace.close()
        self.notes.close()
