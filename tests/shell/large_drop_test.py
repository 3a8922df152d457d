#!/usr/bin/python3
"""A drop of 2,000 PMP files onto the running program, through XDND under Wine: every one
converts, in the order of the drop; names of files that vanished before the drop leave nothing.

Usage: large_drop_test.py KESTRIN_EXE GUI_DRIVER_EXE PROBE_HOOK_DLL. Expects DISPLAY, WINEPREFIX and TZ=UTC.
"""

import os
import subprocess
import sys
import time
import unittest

import kestrin_session as ks

FILES = 2000
VANISHED_EVERY = 100  # one name in this many is of a file deleted before the drop
OLD_TIME_NS = 1_086_000_000 * 10**9


def record(i):
    """A distinct valid date record for file i: 1995-2026, spread over the calendar."""
    return ((95 + i % 32) % 100, 1 + i % 12, 1 + i % 28, i % 24, i % 60, (i * 7) % 60)


class LargeDropTest(ks.KestrinTest):

    def test_a_drop_of_2000_files_converts_every_one_in_order(self):
        self.assertEqual(os.environ.get("TZ"), "UTC", "header times are checked as UTC")
        inputs, dropped, vanished = {}, [], []
        for i in range(1, FILES + 1):
            name = f"a{i:04d}.PMP"
            pmp = ks.make_pmp(ks.make_body(200 + (i * 37) % 3000, i), record(i), record(i + 1), i)
            ks.write(self.path(name), pmp)
            os.utime(self.path(name), ns=(OLD_TIME_NS, OLD_TIME_NS))
            inputs[name] = pmp
            dropped.append(name)
            if i % VANISHED_EVERY == 0:
                gone = f"v{i:04d}.PMP"
                ks.write(self.path(gone), pmp)
                os.remove(self.path(gone))
                vanished.append(gone)
                dropped.append(gone)
        watch = ks.FolderWatch(self.folder)
        self.addCleanup(watch.close)
        outputs = [name[:-4] + ".jpg" for name in inputs]
        start = time.monotonic()

        result = subprocess.run(["/usr/bin/python3", ks.XDND_DROP, "--title", ks.TITLE,
                                 "--timeout", "300", *[self.path(n) for n in dropped]],
                                capture_output=True, text=True, timeout=360)
        self.assertEqual(result.returncode, 0, result.stderr)

        arrivals = []
        last = self.path(outputs[-1])
        deadline = time.monotonic() + 300
        # The last output is stamped last of all; once it has its header time, all that is left
        # is the end of the drop.
        while not (os.path.exists(last) and os.stat(last).st_mtime == ks.utc_seconds(record(FILES + 1))):
            arrivals += watch.arrived()
            self.assertLess(time.monotonic(), deadline, "the drop was not converted in time")
            time.sleep(0.2)
        # Its hidden folder goes after it, and only then does the window show that it is idle.
        self.wait_until_converted()
        arrivals += watch.arrived()
        seconds = time.monotonic() - start
        self.assert_still_running()

        # An output shows up when it is moved into place and again when it is stamped; its
        # first arrival counts.
        jpgs = list(dict.fromkeys(name for name in arrivals if name.endswith(".jpg")))
        self.assertEqual(jpgs, outputs, "outputs did not arrive in the order of the drop")
        self.assertEqual(sorted(os.listdir(self.folder)), sorted(list(inputs) + outputs))
        changes = [os.stat(self.path(name)).st_ctime_ns for name in outputs]
        self.assertEqual(changes, sorted(changes), "outputs were not finished in drop order")
        for i, (name, pmp) in enumerate(inputs.items(), start=1):
            output = self.path(outputs[i - 1])
            self.assertEqual(ks.read(output), pmp[ks.HEADER_SIZE:] + ks.trailer(pmp), output)
            self.assertEqual(os.stat(output).st_mtime, ks.utc_seconds(record(i + 1)), output)
            self.assertEqual(ks.read(self.path(name)), pmp, name)
            self.assertEqual(os.stat(self.path(name)).st_mtime_ns, OLD_TIME_NS, name)
        print(f"\n{FILES} files and {len(vanished)} vanished names dropped: {FILES} converted in "
              f"drop order, nothing else written, in {seconds:.1f} s", file=sys.stderr)


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit("usage: large_drop_test.py KESTRIN_EXE GUI_DRIVER_EXE PROBE_HOOK_DLL")
    # The program starts in the test's folder, so the paths must not be relative.
    ks.KESTRIN_EXE, ks.DRIVER_EXE, ks.PROBE_DLL = (os.path.abspath(p) for p in sys.argv[1:4])
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)
