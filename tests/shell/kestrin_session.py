"""Shared pieces of the window tests: the running program, the driver, fixtures and screenshots.

The tests take four arguments: kestrin.exe, gui_driver.exe, probe_hook.dll and the folder for
screenshots. They expect DISPLAY and WINEPREFIX from their environment (tools/wine-session.sh).
"""

import ctypes
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
# The tests build their files with the shared fixtures, through this module.
from pmp_fixtures import (HEADER_SIZE, local_seconds, make_body, make_pmp, read,  # noqa: E402,F401
                          trailer, utc_seconds, write)
XDND_DROP = os.path.join(HERE, "xdnd_drop.py")
TITLE = "KESTRIN"

KESTRIN_EXE = DRIVER_EXE = PROBE_DLL = SCREENSHOTS = None


def main():
    """Takes the four paths off the command line, then runs the module's tests."""
    global KESTRIN_EXE, DRIVER_EXE, PROBE_DLL, SCREENSHOTS
    if len(sys.argv) < 5:
        sys.exit("usage: TEST.py KESTRIN_EXE GUI_DRIVER_EXE PROBE_HOOK_DLL SCREENSHOT_DIR")
    # The program starts in each test's own folder, so the paths must not be relative.
    KESTRIN_EXE, DRIVER_EXE, PROBE_DLL, SCREENSHOTS = (os.path.abspath(p) for p in sys.argv[1:5])
    os.makedirs(SCREENSHOTS, exist_ok=True)
    unittest.main(argv=sys.argv[:1] + sys.argv[5:], verbosity=2)


def path_of_length(folder, length, stem="p", extension=".PMP"):
    """A path under `folder` whose Windows form is `length` characters long, in folders of at
    most 200 characters each (Linux takes 255 bytes a name), none of them created."""
    parts = []
    used = len(windows_path(folder)) + 1
    while used + 200 + len(extension) < length:
        parts.append("f" * 199)
        used += 200
    rest = length - used - len(extension)
    if rest < 1:
        raise AssertionError(f"no path of {length} characters under {folder}")
    return os.path.join(folder, *parts, stem * rest + extension)


def windows_path(path):
    """The name Wine gives a Linux path: drive Z: is the root of the file system."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def driver(*args, check=True):
    """Runs one driver command and returns its output. The output goes through files, not pipes:
    Wine's service processes, when this call happens to start them, would keep a pipe open."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        code = subprocess.run(["wine", DRIVER_EXE, *args], stdout=out, stderr=err,
                              timeout=60).returncode
        out.seek(0)
        err.seek(0)
        # The driver's C runtime writes text with Windows line ends.
        output = out.read().decode().replace("\r\n", "\n")
        errors = err.read().decode()
    if check and code != 0:
        raise AssertionError(f"gui_driver {' '.join(args)} failed: {errors.strip()}")
    return output


def folder_state(folder):
    """Every name under the folder with its size and last-write time, to see that nothing moved."""
    state = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            info = os.stat(path)
            state[os.path.relpath(path, folder)] = (info.st_size, info.st_mtime_ns)
    return state


class FolderWatch:
    """Names arriving in a folder, in the order the kernel saw them (inotify)."""

    IN_MOVED_TO = 0x80
    IN_CLOSE_WRITE = 0x08

    def __init__(self, folder):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        mask = self.IN_MOVED_TO | self.IN_CLOSE_WRITE
        if self.libc.inotify_add_watch(self.fd, os.fsencode(folder), mask) < 0:
            raise OSError(ctypes.get_errno(), "inotify_add_watch")

    def arrived(self):
        """Names that were moved or written into the folder since the last call, in order."""
        names = []
        while True:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                return names
            offset = 0
            while offset < len(data):
                _, _, _, length = struct.unpack_from("iIII", data, offset)
                raw = data[offset + 16:offset + 16 + length].rstrip(b"\0")
                names.append(os.fsdecode(raw))
                offset += 16 + length

    def close(self):
        os.close(self.fd)


class KestrinTest(unittest.TestCase):
    """Each test gets its own folder and a freshly started program, ended after the test."""

    def setUp(self):
        self.make_folder()
        self.start_program()

    def make_folder(self):
        self.folder = tempfile.mkdtemp(prefix="kestrin-gui-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

    def start_program(self, *arguments):
        """Starts kestrin.exe with the arguments and returns once its window is there."""
        self.program = subprocess.Popen(["wine", KESTRIN_EXE, *arguments], cwd=self.folder,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.end_program)
        driver("wait", TITLE, "20000")

    def end_program(self):
        if self.program.poll() is None:
            driver("close", check=False)
            try:
                self.program.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.program.kill()
                self.program.wait()

    def path(self, name):
        return os.path.join(self.folder, name)

    def assert_still_running(self):
        self.assertIsNone(self.program.poll(), "the program ended")
        driver("wait", TITLE, "2000")

    def assert_program_ends(self, timeout=10):
        try:
            self.program.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.fail("the program did not end")

    def wait_until_handled(self):
        """Returns once the program has handled every message posted to it so far."""
        self.assertEqual(driver("sync", windows_path(PROBE_DLL)), "synced\n")

    def press_key(self, key):
        """Types a key (xdotool's names: "Return", "alt+space") into the program's window."""
        window_id = subprocess.run(["xdotool", "search", "--name", f"^{TITLE}$"],
                                   capture_output=True, text=True, timeout=30).stdout.split()[0]
        subprocess.run(["xdotool", "windowfocus", window_id], check=True, timeout=30)
        # Keys typed before Wine has taken the focus would go nowhere; ask until it has it.
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            focus = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True,
                                   timeout=30).stdout.strip()
            if focus == window_id:
                break
            time.sleep(0.1)
        type_keys(key)

    def drop(self, *paths):
        result = subprocess.run(["/usr/bin/python3", XDND_DROP, "--title", TITLE, *paths],
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        # The drop is finished for X once its message is posted; the conversions come after.
        self.wait_until_converted()

    def wait_until_converted(self, timeout_ms=60000):
        """Returns once the program has taken every drop posted to it so far and converted them
        all: its window no longer shows the working-in-background cursor."""
        self.wait_until_handled()
        driver("idle", windows_path(PROBE_DLL), str(timeout_ms))


class Pinger:
    """The driver asking the window for an answer every 200 ms, each within 1 s, in the
    background until stopped."""

    def __init__(self, seconds):
        self.out = tempfile.TemporaryFile()
        self.stop_file = tempfile.mktemp(prefix="kestrin-stop-pinging-")
        # Output to a file, not a pipe: Wine's service processes would keep a pipe open.
        self.process = subprocess.Popen(["wine", DRIVER_EXE, "ping", str(seconds * 1000), "200",
                                         windows_path(self.stop_file)],
                                        stdout=self.out, stderr=subprocess.DEVNULL)

    def result(self):
        """Stops, and gives (pings, unanswered, slowest ms); `misses` lists when pings went
        unanswered."""
        with open(self.stop_file, "w"):
            pass
        try:
            self.process.wait(timeout=60)
        finally:
            os.remove(self.stop_file)
        self.out.seek(0)
        lines = self.out.read().decode().splitlines()
        self.out.close()
        fields = lines[0].split() if lines else []
        self.misses = lines[1:]
        if fields[0::2] != ["pings", "unanswered", "slowest"]:
            raise AssertionError(f"unexpected ping report {fields}")
        return tuple(int(value) for value in fields[1::2])


def type_keys(*keys):
    """Types keys into whatever has the focus now: a menu the program opened, for instance."""
    subprocess.run(["xdotool", "key", "--delay", "100", *keys], check=True, timeout=30)


def screenshot(name):
    """The whole screen once the program has painted its windows."""
    driver("paint", windows_path(PROBE_DLL))
    path = os.path.join(SCREENSHOTS, name)
    subprocess.run(["/usr/bin/import", "-window", "root", path], check=True, timeout=30)
    return path


def pixels(png, x, y, width, height):
    """RGB triples of a rectangle of a picture file, row by row."""
    ppm = subprocess.run(["/usr/bin/convert", png, "-crop", f"{width}x{height}+{x}+{y}", "+repage",
                          "-depth", "8", "ppm:-"], capture_output=True, check=True,
                         timeout=30).stdout
    magic, size, _, data = ppm.split(b"\n", 3)
    if magic != b"P6" or size.split() != [str(width).encode(), str(height).encode()]:
        raise AssertionError(f"unexpected crop of {png}: {magic} {size}")
    return [tuple(data[i:i + 3]) for i in range(0, width * height * 3, 3)]


def save_pixels(path, rows):
    """Writes rows of RGB triples as a picture file."""
    width = len(rows[0])
    ppm = b"P6\n%d %d\n255\n" % (width, len(rows)) + bytes(v for row in rows for p in row for v in p)
    subprocess.run(["/usr/bin/convert", "ppm:-", path], input=ppm, check=True, timeout=30)


def pixel_difference(actual, expected, width, name):
    """How many pixels of two equal rectangles differ, and None or a message saying how many and
    where; the message names a picture saved beside the screenshots: the actual pixels, the
    expected ones and the differing ones in red, side by side."""
    if len(actual) != len(expected):
        raise AssertionError(f"{name}: {len(actual)} pixels against {len(expected)}")
    differ = [i for i, (a, e) in enumerate(zip(actual, expected)) if a != e]
    if not differ:
        return 0, None
    xs, ys = [i % width for i in differ], [i // width for i in differ]
    height = len(actual) // width
    marked = set(differ)
    rows = []
    for y in range(height):
        line = slice(y * width, (y + 1) * width)
        rows.append(actual[line] + [(128, 128, 128)] + expected[line] + [(128, 128, 128)] +
                    [(255, 0, 0) if y * width + x in marked else (255, 255, 255)
                     for x in range(width)])
    path = os.path.join(SCREENSHOTS, f"{name}-diff.png")
    save_pixels(path, rows)
    return len(differ), (f"{len(differ)} of {len(actual)} pixels differ, within x {min(xs)}-"
                         f"{max(xs)}, y {min(ys)}-{max(ys)} of {width} x {height}; see {path}")


def dlu(x, y):
    """A point in the program's dialog units, in pixels, measured on a dialog of the driver's."""
    return tuple(int(v) for v in driver("dlu-to-pixels", str(x), str(y)).split())


def controls(title=TITLE):
    """The window's controls in template order: (id, visible, (left, top, right, bottom))."""
    found = []
    for line in driver("controls", title).splitlines():
        control_id, visible, *rect = (int(v) for v in line.split())
        found.append((control_id, visible == 1, tuple(rect)))
    return found


def prompt_width(client_width, prompt):
    """The width the program gives its drop prompt: the template's, or what the text needs on one
    line, up to the window's right edge."""
    (px, _), (pw, _) = dlu(4, 25), dlu(122, 8)
    needed = int(driver("text-width", prompt.replace("&", "&&")))
    return max(pw, min(needed, client_width - px))


class PromptReferences:
    """The driver's own window, drawing the prompt's text at the program's place, in its font and
    `width` pixels wide, twice: with mnemonic processing off (at 4, 25 dialog units) and on (at
    4, 45). Its client area's left and top on the screen are `left` and `top`."""

    TITLE = "Prompt reference"

    def __init__(self, text, width):
        self.process = subprocess.Popen(["wine", DRIVER_EXE, "show-prompts", text, "60000",
                                         str(width)],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        driver("wait", self.TITLE, "20000")
        self.left, self.top = (int(v) for v in driver("client-rect", self.TITLE).split()[:2])

    def close(self):
        driver("dismiss", self.TITLE, check=False)
        self.process.wait(timeout=20)
