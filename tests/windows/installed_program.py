#!/usr/bin/env python3
"""The Windows installer and the installed program, from outside, against the Linux program.

    installed_program.py LINUX_EXE INSTALLER WINDOW_PROBE WORK_DIR

On a private X server (Xvfb), the Linux program and then the Windows one are taken through the
same steps a user would: Clear, type 7 numbers, Start, Save, Open the file back and Save again.
Both saved files of the two programs must be the same, byte for byte, both windows the same size
in pixels, and the file dialogs titled "Save As" and "Open". With NUMBREL_SCREENSHOT_DIR set, the
Windows program's window after Start is saved there as screenshot-windows.png.

The Windows program is the one the installer puts in a fresh Wine prefix (silently, /S), with
Wine's crash dialog off, so that a crash ends the program and fails the test instead of waiting
for someone to close the dialog; every wait is bounded. The installer carries the program's
version information; the program folder holds no debugging information, and Apps and Features
gets its size and its icon. Its Save is then taken through a link to a file and a link that
names nothing (each must write the file the link names and leave the link), and it is killed at
several moments of a 49-number Save over a file that is its owner's alone (the folder must then
hold only that file, with its earlier content or all of the new one, and nothing that others
may open). After the steps the uninstaller runs, silently too, and the prefix must be as it was
before the install: no file of the program's in C:, no Start menu entry, no registry key left.

Then, under a window manager (openbox), the installer is taken through its pages as a user
would: its welcome, finish and header pictures are the program's own art (resources/windows/),
its last page offers "Run Kelvane Numbrel", checked, and Finish starts the program. The Linux
program and that one keep the fixed single border of their main and About windows: the window
manager offers them no resizing and no maximizing, and a request to resize them or a double
click on their title bar leaves them at their size. WINDOW_PROBE (tests/windows/window_probe.cpp)
reads what Windows tells of the installer's file and windows.
"""

import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SELECTION = "1,2,3,4,5,6,7,"
ALL_NUMBERS = "".join(f"{number}," for number in range(1, 50))
EARLIER = b"1,2,3,\r\n" + b"1,2,3,4,5,6,\r\n" * 100
# Client-area points of the controls the steps use, from the window's layout (100%).
MEMO = (100, 95)
START = (121, 26)
SAVE = (268, 26)
OPEN = (23, 26)
CLEAR = (72, 26)
EXIT = (415, 26)
ABOUT = (366, 26)
WINDOW_TITLE = "^Kelvane Numbrel$"
ABOUT_TITLE = "^About Kelvane Numbrel$"
# The failure report is titled with the program's title, its executable's name.
FAILURE_TITLE = "^Numbrel$"
# The windows' client areas at 100%, the same on both systems.
WINDOW_SIZE = (452, 436)
ABOUT_SIZE = (329, 299)
SETUP_TITLE = "Kelvane Numbrel Setup"
# What the window manager may offer a window whose border is fixed.
RESIZING = ("_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT")
SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kelvane Numbrel"
VENDOR_KEY = r"HKLM\Software\Kelvane Numbrel developers"
PROGRAM_DIR = r"C:\Program Files\Kelvane Numbrel"


class Failure(Exception):
    pass


def wait_for(what, check, timeout, process=None, every=0.2):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = check()
        if result:
            return result
        if process is not None and process.poll() is not None:
            said = process.stderr.read().decode(errors="replace") if process.stderr else ""
            raise Failure(f"the program ended (status {process.returncode}) while waiting for "
                          f"{what}: {said}")
        time.sleep(every)
    raise Failure(f"no {what} after {timeout} s")


class Display:
    """A private X server, gone when the test ends."""

    def __enter__(self):
        read, write = os.pipe()
        # The screen is also kept in a file (X's window dump format), for the screenshot.
        self.screen_dir = tempfile.mkdtemp(prefix="numbrel-screen-")
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1600x1200x24", "-nolisten", "tcp",
             "-fbdir", self.screen_dir], pass_fds=[write], stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as answer:
            number = answer.readline().strip()
        if not number:
            raise Failure("Xvfb did not start")
        self.name = ":" + number
        return self

    def __exit__(self, *exc):
        self.server.terminate()
        self.server.wait(timeout=10)
        shutil.rmtree(self.screen_dir, ignore_errors=True)

    def rgb(self, area):
        """The screen's `area` (x, y, width, height) as rows of RGB bytes, top to bottom."""
        with open(os.path.join(self.screen_dir, "Xvfb_screen0"), "rb") as dump:
            data = dump.read()
        header = struct.unpack(">25I", data[:100])
        header_size, byte_order, bytes_per_line, colours = header[0], header[7], header[12], header[19]
        pixels = header_size + colours * 12
        x, y, width, height = area
        rows = []
        for row in range(y, y + height):
            start = pixels + row * bytes_per_line + x * 4
            line = data[start:start + width * 4]
            # 32-bit pixels, blue first in least-significant-byte-first order.
            rgb = bytearray(width * 3)
            first = (2, 1, 0) if byte_order == 0 else (1, 2, 3)
            for channel in range(3):
                rgb[channel::3] = line[first[channel]::4]
            rows.append(bytes(rgb))
        return rows

    def save_png(self, area, path):
        """The screen's `area` (x, y, width, height) as a PNG file."""
        width, height = area[2], area[3]

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body
                    + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

        raw = b"".join(b"\0" + row for row in self.rgb(area))
        with open(path, "wb") as png:
            png.write(b"\x89PNG\r\n\x1a\n"
                      + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                      + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


class WindowManager:
    """Openbox on the display, gone when the block ends; it frames the windows shown there."""

    def __init__(self, session):
        self.session = session

    def __enter__(self):
        home = tempfile.mkdtemp(prefix="numbrel-openbox-")
        env = dict(self.session.env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"))
        self.home = home
        self.manager = subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

        def managing():
            if self.manager.poll() is not None:
                raise Failure("openbox ended: " + self.manager.stderr.read().decode(errors="replace"))
            found = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.session.env,
                                   capture_output=True, text=True, timeout=30).stdout
            return "window id #" in found
        wait_for("window manager", managing, 30)
        return self

    def __exit__(self, *exc):
        self.manager.terminate()
        self.manager.wait(timeout=10)
        shutil.rmtree(self.home, ignore_errors=True)


class Session:
    def __init__(self, env):
        self.env = env

    def xdotool(self, *args, check=True):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True,
                              timeout=30, check=check).stdout.split()

    def focus(self, window):
        """Gives `window` the keyboard; false where it has gone meanwhile."""
        return subprocess.run(["xdotool", "windowfocus", "--sync", window], env=self.env,
                              capture_output=True, timeout=30).returncode == 0

    def windows(self, title):
        return self.xdotool("search", "--onlyvisible", "--name", title, check=False)

    def geometry(self, window):
        """The window's client area on the screen: x, y, width, height."""
        found = self.xdotool("getwindowgeometry", "--shell", window)
        geometry = dict(item.split("=", 1) for item in found if "=" in item)
        return tuple(int(geometry[key]) for key in ("X", "Y", "WIDTH", "HEIGHT"))

    def property(self, window, name):
        return subprocess.run(["xprop", "-id", window, name], env=self.env, capture_output=True,
                              text=True, timeout=30).stdout

    def click(self, window, point):
        self.xdotool("mousemove", "--window", window, str(point[0]), str(point[1]), "click", "1")


def exit_program(session, main, program, label):
    """Exit, and the program ends with status 0 (or, one that another program started, its
    window goes)."""
    session.xdotool("windowfocus", "--sync", main)
    session.click(main, EXIT)
    if program is None:
        wait_for(f"the {label} program's end", lambda: main not in session.windows(WINDOW_TITLE), 60)
        return
    try:
        status = program.wait(timeout=60)
    except subprocess.TimeoutExpired:
        raise Failure(f"the {label} program did not end after Exit")
    if status != 0:
        said = program.stderr.read().decode(errors="replace") if program.stderr else ""
        raise Failure(f"the {label} program ended with status {status}: {said}")


def start_program(label, session, command, cwd, process_env, besides=()):
    """The program started, its main window shown (one that is not among `besides`, the
    windows of programs started before): (process, window)."""
    program = subprocess.Popen(command, cwd=cwd, env=process_env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    try:
        main = wait_for(f"main window ({label})",
                        lambda: [window for window in session.windows(WINDOW_TITLE)
                                 if window not in besides], 120, program)[0]
    except BaseException:
        program.kill()
        program.wait()
        raise
    return program, main


def run_selection(label, session, program, main, selection, questions=()):
    """Clear, the selection typed, Start; each of the boxes titled `questions` answered with
    its default button, Yes."""
    session.xdotool("windowfocus", "--sync", main)
    # The selection box starts with the help text; Clear empties it.
    session.click(main, CLEAR)
    session.click(main, MEMO)
    session.xdotool("type", "--delay", "50", selection)
    session.click(main, START)
    for title in questions:
        box = wait_for(f"question {title} ({label})", lambda: session.windows(title), 30,
                       program)[0]
        session.xdotool("windowfocus", "--sync", box)
        session.xdotool("key", "Return")
        wait_for(f"closed question {title}", lambda: box not in session.windows(title), 30,
                 program)
    # Seven numbers list seven rows at once at the speed the window starts with; 49 at Extra
    # Fast as soon.
    time.sleep(2)


def file_dialog(label, session, program, main, button, name, closed=True, confirm=True):
    """Clicks Save or Open and gives the file dialog `name`; with `closed`, waits until the
    dialog has gone (the command then runs). Without `confirm` the name is typed and the dialog
    given back, for the caller's Return."""
    title = "^Save As$" if button is SAVE else "^Open$"
    # A click that lands while the window is still busy with the last dialog's end is lost;
    # clicking again is safe while no dialog is up.
    for attempt in range(3):
        session.xdotool("windowfocus", "--sync", main)
        session.click(main, button)
        try:
            dialog = wait_for(f"file dialog {title} ({label})", lambda: session.windows(title),
                              20, program)[0]
            break
        except Failure:
            if attempt == 2:
                raise
    session.xdotool("windowfocus", "--sync", dialog)
    time.sleep(0.5)
    session.xdotool("type", "--delay", "20", name)
    if not confirm:
        return dialog
    session.xdotool("key", "Return")
    if not closed:
        return dialog
    # On a busy machine the dialog's completion of the typed name may come up after the name
    # and take that Return for itself: the dialog then takes the next one.
    for attempt in range(20):
        try:
            wait_for("closed file dialog", lambda: dialog not in session.windows(title), 3,
                     program)
            return
        except Failure:
            if dialog in session.windows(title) and session.focus(dialog):
                session.xdotool("key", "Return")
    raise Failure(f"no closed file dialog {title} ({label}) after 60 s")


def run_steps(label, session, command, cwd, saved, process_env, display=None, screenshot=None):
    """Takes the program through the steps; returns the two saved files' bytes."""
    program, main = start_program(label, session, command, cwd, process_env)
    try:
        geometry = session.geometry(main)
        if geometry[2:] != WINDOW_SIZE:
            raise Failure(f"the {label} window is {geometry[2]} x {geometry[3]} pixels, not "
                          f"{WINDOW_SIZE[0]} x {WINDOW_SIZE[1]}")
        run_selection(label, session, program, main, SELECTION)
        if screenshot:
            display.save_png(geometry, screenshot)
        for button, name in ((SAVE, saved[0]), (OPEN, saved[0]), (SAVE, saved[1])):
            file_dialog(label, session, program, main, button, name.path_for_program)
            if button is SAVE:
                wait_for(f"file {name.path}", lambda: os.path.exists(name.path), 30, program)
        exit_program(session, main, program, label)
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
    return [open(name.path, "rb").read() for name in saved]


def saves_through_links(session, command, work, wine_env, expected):
    """Save through a link to a file and through a link that names nothing: each writes the
    file the link names, and the link stays."""
    folder = os.path.join(work, "links")
    real = os.path.join(folder, "real")
    os.makedirs(real)
    with open(os.path.join(real, "target.txt"), "wb") as earlier:
        earlier.write(EARLIER)
    links = {"link.txt": "real/target.txt", "dangling.txt": "real/missing.txt"}
    for link, target in links.items():
        os.symlink(target, os.path.join(folder, link))
    program, main = start_program("Windows", session, command, folder, wine_env)
    try:
        run_selection("Windows", session, program, main, SELECTION)
        for link, target in links.items():
            written = os.path.join(folder, target)
            file_dialog("Windows", session, program, main, SAVE,
                        windows_path(os.path.join(folder, link)))
            wait_for(f"the Save through {link}",
                     lambda: os.path.exists(written) and os.path.getsize(written) == len(expected),
                     30, program)
        exit_program(session, main, program, "Windows")
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
    for link, target in links.items():
        if not os.path.islink(os.path.join(folder, link)) or \
                os.readlink(os.path.join(folder, link)) != target:
            raise Failure(f"the Save through {link} did not leave the link to {target}")
        with open(os.path.join(folder, target), "rb") as file:
            if file.read() != expected:
                raise Failure(f"the Save through {link} did not write {target}")
    if sorted(os.listdir(folder)) != ["dangling.txt", "link.txt", "real"] or \
            sorted(os.listdir(real)) != ["missing.txt", "target.txt"]:
        raise Failure(f"the Saves through links left {sorted(os.listdir(folder))} and "
                      f"{sorted(os.listdir(real))}")


def killed_saves(session, command, work, wine_env):
    """The program killed at several moments of a 49-number Save over a file that is its
    owner's alone: the file is left with its earlier content or all of the new one, alone in its
    folder, and no one else may open it. Returns how long the Save wrote."""
    folder = os.path.join(work, "killed")
    os.makedirs(folder)
    path = os.path.join(folder, "sel.txt")
    # More than 30 numbers, and more than 20 at Extra Slow: both are answered Yes.
    questions = ("^Warning$", "^Information$")

    def writing():
        """The Save has begun writing: its new file is beside the file."""
        return [name for name in os.listdir(folder) if name != "sel.txt"]

    # A whole Save first: what it writes, and how long it writes, from the moment its new file
    # is beside the file until it has taken the file's name.
    program, main = start_program("Windows", session, command, folder, wine_env)
    try:
        run_selection("Windows", session, program, main, ALL_NUMBERS, questions)
        file_dialog("Windows", session, program, main, SAVE, windows_path(path), closed=False)
        wait_for("the 49-number Save's new file", writing, 120, program, every=0.002)
        began = time.monotonic()
        wait_for("the 49-number Save", lambda: os.listdir(folder) == ["sel.txt"], 120, program,
                 every=0.002)
        took = time.monotonic() - began
        exit_program(session, main, program, "Windows")
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
    with open(path, "rb") as file:
        complete = file.read()
    lines = complete.count(b"\r\n")
    if lines != 13983817:
        raise Failure(f"the 49-number Save wrote {lines} lines, not a selection and 13983816 rows")

    # Killed as soon as its new file is there, part-way, near its end, and just after it.
    for part in (0.0, 0.3, 0.6, 0.9, 1.2):
        with open(path, "wb") as earlier:
            earlier.write(EARLIER)
        os.chmod(path, 0o600)
        program, main = start_program("Windows", session, command, folder, wine_env)
        try:
            run_selection("Windows", session, program, main, ALL_NUMBERS, questions)
            file_dialog("Windows", session, program, main, SAVE, windows_path(path), closed=False)
            wait_for("the 49-number Save's new file", writing, 120, program, every=0.002)
            time.sleep(took * part)
        finally:
            program.kill()
            program.wait()
        # The system's server closes what the program held open, and removes what was to go.
        subprocess.run(["wineserver", "-w"], env=wine_env, timeout=60)
        moment = f"killed {part * took:.2f} s into a Save that writes for {took:.2f} s"
        if os.listdir(folder) != ["sel.txt"]:
            raise Failure(f"{moment}, the folder holds {sorted(os.listdir(folder))}")
        with open(path, "rb") as file:
            content = file.read()
        if content != EARLIER and content != complete:
            raise Failure(f"{moment}, the file holds {len(content)} bytes, neither its earlier "
                          "content nor the new one")
        if os.stat(path).st_mode & 0o007:
            raise Failure(f"{moment}, others may open the file: mode {os.stat(path).st_mode:o}")
    return took


def open_during_save(label, session, command, work, process_env, path_for_program):
    """Two windows of the program: the first saves a 49-number run in place (over a file with a
    second name, whose earlier content is another 49-number run), and is stopped part-way
    through its writing while the second opens the file. The Open shows all of the earlier
    content, all of the new one, or says the file is being saved and leaves the second window's
    own rows (of a third run); never a mix. What it showed is read back through the second
    window's Save, which writes its grid's rows. Returns which of the three it was."""
    folder = os.path.join(work, "two windows")
    os.makedirs(folder)
    path, own, shown = (os.path.join(folder, name) for name in ("sel.txt", "own.txt", "shown.txt"))
    orders = {"earlier": range(49, 0, -1), "new": range(1, 50),
              "own": [*range(2, 50, 2), *range(1, 50, 2)]}
    run = {which: "".join(f"{number}," for number in numbers) for which, numbers in orders.items()}
    # More than 30 numbers, and, the first time, more than 20 at Extra Slow.
    questions = ("^Warning$", "^Information$")

    def saved(name):
        wait_for(f"the Save of {os.path.basename(name)} ({label})",
                 lambda: os.path.exists(name) and sorted(os.listdir(folder)) == sorted(files),
                 120, every=0.01)
        with open(name, "rb") as file:
            return file.read()

    first, first_main = start_program(label, session, command, folder, process_env)
    second = None
    try:
        second, second_main = start_program(label, session, command, folder, process_env,
                                            besides=(first_main,))
        # Side by side: with no window manager both come up at one place, and a click meant for
        # the one below would land on the one above.
        session.xdotool("windowmove", "--sync", second_main, "800", "0")
        files = ["sel.txt"]
        run_selection(label, session, first, first_main, run["earlier"], questions)
        file_dialog(label, session, first, first_main, SAVE, path_for_program(path))
        earlier = saved(path)
        os.link(path, os.path.join(folder, "other name.txt"))
        files += ["other name.txt", "own.txt"]
        run_selection(label, session, second, second_main, run["own"], questions)
        file_dialog(label, session, second, second_main, SAVE, path_for_program(own))
        own_rows = saved(own)

        run_selection(label, session, first, first_main, run["new"], questions[:1])
        dialog = file_dialog(label, session, second, second_main, OPEN, path_for_program(path),
                             confirm=False)
        file_dialog(label, session, first, first_main, SAVE, path_for_program(path),
                    closed=False)
        # The earlier content is kept beside the file before the Save writes over it: once its
        # copy is there, the Save is writing. It is stopped there, part-way, the file half
        # written, while the Open begins, and goes on a second later.
        wait_for(f"the in-place Save's copy ({label})", lambda: os.path.exists(path + "~"), 120,
                 first, every=0.001)
        os.kill(first.pid, signal.SIGSTOP)
        try:
            session.xdotool("windowfocus", "--sync", dialog)
            session.xdotool("key", "Return")
            time.sleep(1)
        finally:
            os.kill(first.pid, signal.SIGCONT)
        wait_for(f"the in-place Save ({label})", lambda: not os.path.exists(path + "~"), 120,
                 first, every=0.01)
        with open(path, "rb") as file:
            new = file.read()
        # The second window's Open has waited for the Save, or has given up and says so.
        time.sleep(8)
        boxes = session.windows(FAILURE_TITLE)
        for box in boxes:
            session.xdotool("windowfocus", "--sync", box)
            session.xdotool("key", "Return")
        files.append("shown.txt")
        file_dialog(label, session, second, second_main, SAVE, path_for_program(shown))
        shown_rows = saved(shown)
        for program, main in ((first, first_main), (second, second_main)):
            exit_program(session, main, program, label)
    finally:
        for program in (first, second):
            if program is not None and program.poll() is None:
                program.kill()
                program.wait()

    def rows(content):
        return content[content.index(b"\r\n") + 2:]
    for which, content in (("the whole earlier content", earlier), ("the whole new content", new),
                           ("the message that the file is being saved", own_rows)):
        if rows(shown_rows) == rows(content):
            if (content is own_rows) != bool(boxes):
                raise Failure(f"the Open during an in-place Save ({label}) showed {which}, but "
                              f"{'a' if boxes else 'no'} message box")
            return which
    raise Failure(f"the Open during an in-place Save ({label}) showed a mix of contents: "
                  f"{len(rows(shown_rows))} bytes of rows")


def keeps_fixed_border(session, window, size, label):
    """Under the window manager: it offers the window no resizing and no maximizing, and a
    request to resize the window or a double click on its title bar leave it at its size."""
    def offered():
        actions = session.property(window, "_NET_WM_ALLOWED_ACTIONS")
        return actions if "_NET_WM_ACTION_MOVE" in actions else None
    actions = wait_for(f"the window manager's actions for the {label}", offered, 30)
    wrong = [action for action in RESIZING if action in actions]
    if wrong:
        raise Failure(f"the window manager offers the {label} {', '.join(wrong)}")
    x, y = session.geometry(window)[:2]
    session.xdotool("windowsize", window, str(size[0] + 200), str(size[1] + 150))
    session.xdotool("mousemove", str(x + 60), str(y - 8), "click", "--repeat", "2", "1")
    time.sleep(1.5)
    now = session.geometry(window)[2:]
    if now != size:
        raise Failure(f"the {label} became {now[0]} x {now[1]} pixels when asked to resize or "
                      f"maximize, not {size[0]} x {size[1]}")


def windows_keep_their_border(session, main, program, label):
    """The main window and the About window of a shown program keep their fixed border; then
    the program is ended by Exit."""
    keeps_fixed_border(session, main, WINDOW_SIZE, f"{label} main window")
    session.xdotool("windowfocus", "--sync", main)
    session.click(main, ABOUT)
    about = wait_for(f"About window ({label})", lambda: session.windows(ABOUT_TITLE), 30, program)[0]
    if session.geometry(about)[2:] != ABOUT_SIZE:
        raise Failure(f"the {label} About window is {session.geometry(about)[2:]} pixels")
    keeps_fixed_border(session, about, ABOUT_SIZE, f"{label} About window")
    # Closed as a user closes it: the window manager's close shortcut.
    session.xdotool("windowactivate", "--sync", about)
    session.xdotool("key", "--clearmodifiers", "alt+F4")
    wait_for(f"closed About window ({label})", lambda: not session.windows(ABOUT_TITLE), 30, program)
    exit_program(session, main, program, label)


class SavedFile:
    def __init__(self, path, path_for_program):
        self.path = path
        self.path_for_program = path_for_program


def scaled_window(session, display, wine_env, scale, screenshot):
    """The installed program at a desktop scale of `scale` percent: its window is that many
    times the size at 100%, every part laid out and drawn at that scale."""
    subprocess.run(["wine", "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t",
                    "REG_DWORD", "/d", str(96 * scale // 100), "/f"], env=wine_env,
                   capture_output=True, timeout=60, check=True)
    subprocess.run(["wineserver", "-w"], env=wine_env, timeout=60)
    program = subprocess.Popen(["wine", PROGRAM_DIR + r"\Numbrel.exe"], env=wine_env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        main = wait_for(f"main window at {scale}%", lambda: session.windows(WINDOW_TITLE), 120,
                        program)[0]
        geometry = session.geometry(main)
        size = geometry[2:]
        expected = tuple(side * scale // 100 for side in WINDOW_SIZE)
        if size != expected:
            raise Failure(f"at {scale}% the window is {size[0]} x {size[1]} pixels, not "
                          f"{expected[0]} x {expected[1]}")
        if screenshot:
            time.sleep(1)
            display.save_png(geometry, screenshot)
        session.xdotool("windowfocus", "--sync", main)
        session.click(main, tuple(point * scale // 100 for point in EXIT))
        if program.wait(timeout=60) != 0:
            raise Failure(f"at {scale}% the program ended with status {program.returncode}")
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
        subprocess.run(["wine", "reg", "delete", r"HKCU\Control Panel\Desktop", "/v",
                        "LogPixels", "/f"], env=wine_env, capture_output=True, timeout=60)
        subprocess.run(["wineserver", "-w"], env=wine_env, timeout=60)


def read_bmp(path):
    """A 24-bit Windows bitmap: width, height, and its rows of RGB bytes from the top."""
    with open(path, "rb") as bitmap:
        data = bitmap.read()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    if data[:2] != b"BM" or bits != 24 or height < 0:
        raise Failure(f"{path} is not a 24-bit bitmap stored from the bottom")
    stride = (width * 3 + 3) // 4 * 4
    rows = []
    for y in range(height):
        start = offset + (height - 1 - y) * stride
        bgr = data[start:start + width * 3]
        rgb = bytearray(width * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = bgr[2::3], bgr[1::3], bgr[0::3]
        rows.append(bytes(rgb))
    return width, height, rows


def difference(shown, picture):
    """How far rows of RGB bytes from the screen are from a picture drawn at their size (the
    nearest pixel of the picture for each): the mean over every channel of every pixel, 0 to
    255."""
    width, height = len(shown[0]) // 3, len(shown)
    picture_width, picture_height, rows = picture
    total = 0
    for y in range(height):
        source, line = rows[y * picture_height // height], shown[y]
        for x in range(width):
            at = 3 * (x * picture_width // width)
            total += (abs(line[3 * x] - source[at]) + abs(line[3 * x + 1] - source[at + 1])
                      + abs(line[3 * x + 2] - source[at + 2]))
    return total / (width * height * 3)


# A picture shown is the art when it is this close to it: Windows stretches the art to its
# control, so edges move by a pixel. Measured under Wine: the art 4 (welcome and finish) and 7
# (header); NSIS's own pictures in their place 77 and 133.
ART_DIFFERENCE = 20


class Control:
    """One line of window_probe's "controls"."""

    def __init__(self, line):
        fields = line.split("\t", 7)
        self.kind_of, self.id = fields[0], int(fields[1])
        self.area = tuple(int(field) for field in fields[2:6])
        self.state, self.text = fields[6], fields[7] if len(fields) > 7 else ""


def shows_art(display, control, picture, what):
    """The control shows the picture, once it is drawn."""
    seen = []

    def drawn():
        seen.append(difference(display.rgb(control.area), picture))
        return seen[-1] <= ART_DIFFERENCE
    try:
        wait_for(what, drawn, 10)
    except Failure:
        raise Failure(f"the {what} is not the program's art: it differs from it by "
                      f"{seen[-1]:.1f} of 255 a channel (at most {ART_DIFFERENCE})")


def install_through_pages(session, display, wine_env, probe, installer):
    """The installer as a user meets it: from its welcome page to its finish page, the default
    button pressed on each, its pictures and its "Run" option checked on the way. Finish
    starts the program; its main window is returned."""
    def ask(*args):
        return probe_says(wine_env, probe, *args)

    art = {name: read_bmp(os.path.join(SOURCE, "resources", "windows", f"installer-{name}.bmp"))
           for name in ("welcome", "header")}
    setup = subprocess.Popen(["wine", installer], env=wine_env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    wait_for("the installer's window", lambda: session.windows("^" + SETUP_TITLE), 120, setup)
    seen, last, pressed_at, texts, finished = set(), None, None, [], False
    deadline = time.monotonic() + 300
    while not finished:
        if time.monotonic() > deadline:
            ended = setup.poll()
            raise Failure(f"the installer showed no finish page; it showed {sorted(seen)}, and "
                          f"last a page of {texts}; "
                          + ("it is still running" if ended is None else f"it ended with {ended}"))
        page = [Control(line) for line in ask("controls", SETUP_TITLE).stdout.splitlines()]
        texts = [control.text for control in page]
        if not page or texts == last:
            # A press that the page has not gone on from long after is taken for lost, and the
            # page is looked at afresh.
            if pressed_at is not None and time.monotonic() - pressed_at > 10:
                last, pressed_at = None, None
            time.sleep(0.3)
            continue
        last, pressed_at = texts, None
        side = [c for c in page if c.id == 1200 and c.state == "bitmap"]
        header = [c for c in page if c.id == 1046 and c.state == "bitmap"]
        run = [c for c in page if c.kind_of == "Button" and c.text == "&Run Kelvane Numbrel"]
        if side:
            name = "finish" if run else "welcome"
            shows_art(display, side[0], art["welcome"], f"picture of the {name} page")
            seen.add(name)
        elif header and "License Agreement" in texts:
            shows_art(display, header[0], art["header"], "picture of the page header")
            seen.add("header")
        if run and run[0].state != "checked":
            raise Failure("the finish page's \"Run Kelvane Numbrel\" is not checked")
        # The pages that wait for the user, each known by a control of its own, and what their
        # button (Next, I Agree, Install and Finish are one button) reads there; it is pressed
        # only while it reads that. Any other state of the window is left alone: the page that
        # installs the files goes on to the finish page by itself once it is done, and between
        # the two the window shows neither page's controls for a moment. Pressed then, it
        # would go on twice, past the finish page.
        ids = {control.id for control in page}
        goes_on = ("&Finish" if run
                   else "&Next >" if side  # the welcome page
                   else "I &Agree" if "License Agreement" in texts
                   else "&Next >" if 1020 in ids  # the destination folder
                   else "&Install" if 1005 in ids  # the Start menu folder
                   else None)
        button = [c for c in page if c.kind_of == "Button" and c.id == 1 and c.text == goes_on]
        if button:
            if ask("press", SETUP_TITLE, "1", goes_on).returncode == 0:
                pressed_at, finished = time.monotonic(), goes_on == "&Finish"
            else:
                # Refused: the page is still being shown (its button not enabled yet), or it
                # changed meanwhile. It is looked at again.
                last = None
                time.sleep(0.3)
    if seen != {"welcome", "header", "finish"}:
        raise Failure(f"the installer's pages with pictures were {sorted(seen)}")
    try:
        setup.wait(timeout=60)
    except subprocess.TimeoutExpired:
        raise Failure("the installer did not end after Finish")
    return wait_for("main window started by the installer's finish page",
                    lambda: session.windows(WINDOW_TITLE), 120)[0]


def probe_says(wine_env, probe, *args):
    """What window_probe says (returncode, stdout and stderr). It writes to files, not pipes:
    a Wine server or service that it starts keeps the descriptors it was given."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        done = subprocess.run(["wine", probe, *args], env=wine_env, stdout=out, stderr=err,
                              timeout=60)
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(done.args, done.returncode,
                                           out.read().decode(errors="replace"),
                                           err.read().decode(errors="replace"))


def installer_version(wine_env, probe, installer):
    """The installer's version information is the program's."""
    done = probe_says(wine_env, probe, "version", windows_path(installer))
    if done.returncode != 0:
        raise Failure(f"the installer's version information could not be read: {done.stderr}")
    found = dict(line.split("=", 1) for line in done.stdout.splitlines() if "=" in line)
    version = re.search(r"KelvaneNumbrel-([0-9.]+)-win64\.exe$", installer).group(1)
    with open(os.path.join(SOURCE, "LICENSE")) as licence:
        copyright = next(line.strip() for line in licence if line.startswith("Copyright "))
    expected = {"ProductName": "Kelvane Numbrel", "ProductVersion": version,
                "FileVersion": version, "CompanyName": "Kelvane Numbrel developers",
                "LegalCopyright": copyright, "FileDescription": "Kelvane Numbrel Setup",
                "FixedFileVersion": version + ".0" * (4 - len(version.split(".")))}
    wrong = {key: found.get(key) for key, value in expected.items() if found.get(key) != value}
    if wrong:
        raise Failure(f"the installer's version information has {wrong}, not {expected}")


def installed_as_listed(wine_env, installed):
    """The program folder holds no debugging information, and Apps and Features has the
    program's icon and the folder's size."""
    objdump = shutil.which("x86_64-w64-mingw32-objdump")
    if not objdump:
        raise Failure("x86_64-w64-mingw32-objdump is missing (scripts/install-deps.sh --windows)")
    total = 0
    for folder, _, files in os.walk(installed):
        for name in files:
            path = os.path.join(folder, name)
            total += os.path.getsize(path)
            if name.lower().endswith((".exe", ".dll")):
                sections = subprocess.run([objdump, "-h", path], capture_output=True, text=True,
                                          timeout=60, check=True).stdout
                if ".debug" in sections:
                    raise Failure(f"{os.path.relpath(path, installed)} keeps debugging information")

    def registered(value):
        done = subprocess.run(["wine", "reg", "query", UNINSTALL_KEY, "/v", value], env=wine_env,
                              capture_output=True, text=True, timeout=60)
        for line in done.stdout.splitlines():
            parts = line.split(None, 2)
            if len(parts) == 3 and parts[0] == value:
                return parts[2].strip()
        raise Failure(f"Apps and Features has no {value} for the program")
    icon = registered("DisplayIcon")
    if icon != PROGRAM_DIR + r"\Numbrel.exe":
        raise Failure(f"Apps and Features shows the icon of {icon}")
    size = int(registered("EstimatedSize"), 16)
    if abs(size - total / 1024) > total / 1024 * 0.02 + 64:
        raise Failure(f"Apps and Features gives {size} KB, but the folder holds {total // 1024} KB")


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def prefix_files(prefix):
    """What the prefix's C: holds outside Windows' own folder."""
    drive = os.path.join(prefix, "drive_c")
    found = set()
    for folder, subfolders, files in os.walk(drive):
        relative = os.path.relpath(folder, drive)
        if relative == "windows":
            subfolders.clear()
            continue
        # The uninstaller runs from a copy of itself in the user's Temp folder, which Windows
        # removes at the next restart, but for the folder the copy was in: NSIS's own leftover.
        subfolders[:] = [name for name in subfolders
                         if not (name.startswith("~nsu") and name.endswith(".tmp"))]
        found.update(os.path.join(relative, name) for name in subfolders + files)
    return found


def main():
    linux_exe, installer, probe, work = sys.argv[1:5]
    work = os.path.realpath(work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    prefix = os.path.join(work, "wine-prefix")
    os.makedirs(prefix)
    wine_env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
                    WINEDLLOVERRIDES="mscoree,mshtml=")
    for key in ("QT_QPA_PLATFORM", "WINEQT_QPA_PLATFORM"):
        wine_env.pop(key, None)

    def wine(*args, timeout=300):
        done = subprocess.run(["wine", *args], env=wine_env, capture_output=True, timeout=timeout)
        subprocess.run(["wineserver", "-w"], env=wine_env, timeout=timeout)
        return done.returncode

    with Display() as display:
        session = Session(dict(os.environ, DISPLAY=display.name))
        linux_dir = os.path.join(work, "linux")
        os.makedirs(linux_dir)
        linux_saved = [SavedFile(os.path.join(linux_dir, n), os.path.join(linux_dir, n))
                       for n in ("first.txt", "second.txt")]
        linux_env = dict(os.environ, DISPLAY=display.name, QT_QPA_PLATFORM="xcb")
        linux = run_steps("Linux", session, [linux_exe], linux_dir, linux_saved, linux_env)
        if linux[0] != linux[1]:
            raise Failure("the Linux program saved something else after Open: "
                          f"{linux[0]!r} and {linux[1]!r}")
        if linux[0].count(b"\r\n") != 8:
            raise Failure(f"the Linux program saved {linux[0]!r}, not a selection and 7 rows")
        linux_open = open_during_save("Linux", session, [linux_exe], linux_dir, linux_env,
                                      lambda path: path)

        wine_env["DISPLAY"] = display.name
        try:
            subprocess.run(["wineboot", "-i"], env=wine_env, capture_output=True, timeout=300,
                           check=True)
            wine("reg", "add", r"HKCU\Software\Wine\WineDbg", "/v", "ShowCrashDialog", "/t",
                 "REG_DWORD", "/d", "0", "/f")
            before = prefix_files(prefix)
            installer_version(wine_env, probe, installer)

            if wine(installer, "/S") != 0:
                raise Failure("the installer failed")
            installed = os.path.join(prefix, "drive_c", "Program Files", "Kelvane Numbrel")
            for name in ("Numbrel.exe", "Uninstall.exe", "platforms/qwindows.dll",
                         "styles/qwindowsvistastyle.dll"):
                if not os.path.exists(os.path.join(installed, name)):
                    raise Failure(f"the installer put no {name} in {installed}")
            shortcut = os.path.join(prefix, "drive_c", "ProgramData", "Microsoft", "Windows",
                                    "Start Menu", "Programs", "Kelvane Numbrel",
                                    "Kelvane Numbrel.lnk")
            if not os.path.exists(shortcut):
                raise Failure(f"the installer made no Start menu entry {shortcut}")
            installed_as_listed(wine_env, installed)

            wine_dir = os.path.join(work, "windows")
            os.makedirs(wine_dir)
            wine_saved = [SavedFile(os.path.join(wine_dir, n),
                                    windows_path(os.path.join(wine_dir, n)))
                          for n in ("first.txt", "second.txt")]
            screenshots = os.environ.get("NUMBREL_SCREENSHOT_DIR")
            windows = run_steps("Windows", session, ["wine", PROGRAM_DIR + r"\Numbrel.exe"],
                                wine_dir, wine_saved, wine_env, display,
                                screenshots and os.path.join(screenshots, "screenshot-windows.png"))
            for which, linux_bytes, windows_bytes in zip(("first", "second"), linux, windows):
                if linux_bytes != windows_bytes:
                    raise Failure(f"the {which} Save differs: Linux {linux_bytes!r}, "
                                  f"Windows {windows_bytes!r}")
            program_command = ["wine", PROGRAM_DIR + r"\Numbrel.exe"]
            saves_through_links(session, program_command, wine_dir, wine_env, linux[0])
            save_took = killed_saves(session, program_command, wine_dir, wine_env)
            windows_open = open_during_save("Windows", session, program_command, wine_dir,
                                            wine_env, windows_path)

            # Sharp at the desktop scales Windows offers beyond 100%: the manifest makes the
            # program aware of the scale, and Qt lays the window out at it.
            for scale in (150, 200):
                scaled_window(session, display, wine_env, scale,
                              screenshots and os.path.join(screenshots,
                                                           f"screenshot-windows-{scale}.png"))

            if wine(PROGRAM_DIR + r"\Uninstall.exe", "/S") != 0:
                raise Failure("the uninstaller failed")
            # The uninstaller's copy in Temp goes at the next restart.
            subprocess.run(["wineboot", "-r"], env=wine_env, capture_output=True, timeout=300)
            subprocess.run(["wineserver", "-w"], env=wine_env, timeout=300)
            left = prefix_files(prefix) - before
            if left:
                raise Failure(f"the uninstall left {sorted(left)}")
            for key in (UNINSTALL_KEY, VENDOR_KEY):
                if wine("reg", "query", key) == 0:
                    raise Failure(f"the uninstall left the registry key {key}")

            # Under a window manager: the windows of both programs, and the installer as a
            # user meets it, whose finish page starts the program.
            with WindowManager(session):
                program = subprocess.Popen([linux_exe], cwd=linux_dir, env=linux_env,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                try:
                    main_window = wait_for("main window (Linux, framed)",
                                           lambda: session.windows(WINDOW_TITLE), 120, program)[0]
                    windows_keep_their_border(session, main_window, program, "Linux")
                finally:
                    if program.poll() is None:
                        program.kill()
                        program.wait()
                main_window = install_through_pages(session, display, wine_env, probe, installer)
                windows_keep_their_border(session, main_window, None, "Windows")
        finally:
            subprocess.run(["wineserver", "-k"], env=wine_env, capture_output=True, timeout=60)
    print(f"Linux and Windows saved the same {len(linux[0])} bytes; Saves through links wrote the "
          f"files they name; killed at five moments of a 49-number Save (which writes for "
          f"{save_took:.2f} s), the file was whole each time; an Open during another window's "
          f"in-place Save showed {linux_open} (Linux), {windows_open} (Windows); installed and "
          "uninstalled cleanly; "
          "installed again through the installer's pages; both programs' windows keep their "
          "fixed border")


if __name__ == "__main__":
    try:
        main()
    except (Failure, subprocess.TimeoutExpired, subprocess.CalledProcessError) as failure:
        print(f"installed_program: {failure}", file=sys.stderr)
        sys.exit(1)
