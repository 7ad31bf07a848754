#!/usr/bin/env python3
"""The Windows installer and the installed program, from outside, against the Linux program.

    installed_program.py LINUX_EXE INSTALLER WORK_DIR

On a private X server (Xvfb, no window manager), the Linux program and then the Windows one are
taken through the same steps a user would: Clear, type 7 numbers, Start, Save, Open the file back and
Save again. Both saved files of the two programs must be the same, byte for byte, and both
windows the same size in pixels. With NUMBREL_SCREENSHOT_DIR set, the Windows program's window
after Start is saved there as screenshot-windows.png.

The Windows program is the one the installer puts in a fresh Wine prefix (silently, /S), with
Wine's crash dialog off, so that a crash ends the program and fails the test instead of waiting
for someone to close the dialog; every wait is bounded. Its Save is then taken through a link to
a file and a link that names nothing (each must write the file the link names and leave the
link), and it is killed at several moments of a 49-number Save over a file that is its owner's
alone (the folder must then hold only that file, with its earlier content or all of the new
one, and nothing that others may open). After the steps the uninstaller runs, silently too, and
the prefix must be as it was before the install: no file of the program's in C:, no Start menu
entry, no registry key left.
"""

import os
import shutil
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
WINDOW_TITLE = "^Kelvane Numbrel$"
# The window's client area at 100%, the same on both systems.
WINDOW_SIZE = (452, 436)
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

    def save_png(self, area, path):
        """The screen's `area` (x, y, width, height) as a PNG file."""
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
            rows.append(b"\0" + bytes(rgb))

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body
                    + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

        with open(path, "wb") as png:
            png.write(b"\x89PNG\r\n\x1a\n"
                      + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                      + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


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

    def shown(self):
        """The windows shown: Wine's file dialogs have no name to find them by."""
        return set(self.xdotool("search", "--onlyvisible", "--class", ".", check=False))

    def width(self, window):
        found = self.xdotool("getwindowgeometry", "--shell", window, check=False)
        sizes = dict(item.split("=", 1) for item in found if "=" in item)
        return int(sizes.get("WIDTH", 0))

    def new_window(self, before):
        """A window shown since `before`, large enough to be a dialog."""
        return [w for w in self.shown() - before if self.width(w) > 100]

    def click(self, window, point):
        self.xdotool("mousemove", "--window", window, str(point[0]), str(point[1]), "click", "1")


def file_dialog(label, session, program, main, button, name, closed=True):
    """Clicks Save or Open and gives the file dialog `name`; with `closed`, waits until the
    dialog has gone (the command then runs)."""
    before = session.shown()
    # A click that lands while the window is still busy with the last dialog's end is lost;
    # clicking again is safe while no dialog is up.
    for attempt in range(3):
        session.xdotool("windowfocus", "--sync", main)
        session.click(main, button)
        try:
            dialog = wait_for(f"file dialog ({label})", lambda: session.new_window(before), 20,
                              program)[0]
            break
        except Failure:
            if attempt == 2:
                raise
    session.xdotool("windowfocus", "--sync", dialog)
    time.sleep(0.5)
    session.xdotool("type", "--delay", "20", name)
    session.xdotool("key", "Return")
    if not closed:
        return
    # On a busy machine the dialog's completion of the typed name may come up after the name
    # and take that Return for itself: the dialog then takes the next one.
    for attempt in range(20):
        try:
            wait_for("closed file dialog", lambda: dialog not in session.shown(), 3, program)
            return
        except Failure:
            if dialog in session.shown() and session.focus(dialog):
                session.xdotool("key", "Return")
    raise Failure(f"no closed file dialog ({label}) after 60 s")


def start_program(label, session, command, cwd, process_env):
    """The program started, its main window shown: (process, window)."""
    program = subprocess.Popen(command, cwd=cwd, env=process_env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    try:
        main = wait_for(f"main window ({label})", lambda: session.windows(WINDOW_TITLE), 120,
                        program)[0]
    except BaseException:
        program.kill()
        program.wait()
        raise
    return program, main


def run_selection(label, session, program, main, selection, questions=0):
    """Clear, the selection typed, Start; each of `questions` boxes answered with its default
    button, Yes."""
    session.xdotool("windowfocus", "--sync", main)
    # The selection box starts with the help text; Clear empties it.
    session.click(main, CLEAR)
    session.click(main, MEMO)
    session.xdotool("type", "--delay", "30", selection)
    before = session.shown()
    session.click(main, START)
    # The boxes come one after the other, the next as the last one closes (Wine may show it in
    # the same window).
    for _ in range(questions):
        box = wait_for(f"question ({label})", lambda: session.new_window(before), 30, program)[0]
        session.xdotool("windowfocus", "--sync", box)
        session.xdotool("key", "Return")
        time.sleep(1)
    wait_for("the questions' end", lambda: not session.new_window(before), 30, program)
    # Seven numbers list seven rows at once at the speed the window starts with; 49 at Extra
    # Fast as soon.
    time.sleep(2)


def end_program(label, session, program, main):
    session.xdotool("windowfocus", "--sync", main)
    session.click(main, EXIT)
    try:
        status = program.wait(timeout=60)
    except subprocess.TimeoutExpired:
        raise Failure(f"the {label} program did not end after Exit")
    if status != 0:
        raise Failure(f"the {label} program ended with status {status}: "
                      f"{program.stderr.read().decode(errors='replace')}")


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
        end_program("Windows", session, program, main)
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

    def writing():
        """The Save has begun writing: its new file is beside the file."""
        return [name for name in os.listdir(folder) if name != "sel.txt"]

    # A whole Save first: what it writes, and how long it writes, from the moment its new file
    # is beside the file until it has taken the file's name.
    program, main = start_program("Windows", session, command, folder, wine_env)
    try:
        run_selection("Windows", session, program, main, ALL_NUMBERS, questions=2)
        file_dialog("Windows", session, program, main, SAVE, windows_path(path), closed=False)
        wait_for("the 49-number Save's new file", writing, 120, program, every=0.002)
        began = time.monotonic()
        wait_for("the 49-number Save", lambda: os.listdir(folder) == ["sel.txt"], 120, program,
                 every=0.002)
        took = time.monotonic() - began
        end_program("Windows", session, program, main)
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
            run_selection("Windows", session, program, main, ALL_NUMBERS, questions=2)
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


def run_steps(label, session, command, cwd, saved, process_env, display=None, screenshot=None):
    """Takes the program through the steps; returns the two saved files' bytes."""
    program, main = start_program(label, session, command, cwd, process_env)
    try:
        found = session.xdotool("getwindowgeometry", "--shell", main)
        geometry = dict(item.split("=", 1) for item in found if "=" in item)
        size = (int(geometry["WIDTH"]), int(geometry["HEIGHT"]))
        if size != WINDOW_SIZE:
            raise Failure(f"the {label} window is {size[0]} x {size[1]} pixels, not "
                          f"{WINDOW_SIZE[0]} x {WINDOW_SIZE[1]}")
        run_selection(label, session, program, main, SELECTION)
        if screenshot:
            display.save_png((int(geometry["X"]), int(geometry["Y"])) + size, screenshot)
        for button, name in ((SAVE, saved[0]), (OPEN, saved[0]), (SAVE, saved[1])):
            file_dialog(label, session, program, main, button, name.path_for_program)
            if button is SAVE:
                wait_for(f"file {name.path}", lambda: os.path.exists(name.path), 30, program)
        end_program(label, session, program, main)
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
    return [open(name.path, "rb").read() for name in saved]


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
        found = session.xdotool("getwindowgeometry", "--shell", main)
        geometry = dict(item.split("=", 1) for item in found if "=" in item)
        size = (int(geometry["WIDTH"]), int(geometry["HEIGHT"]))
        expected = tuple(side * scale // 100 for side in WINDOW_SIZE)
        if size != expected:
            raise Failure(f"at {scale}% the window is {size[0]} x {size[1]} pixels, not "
                          f"{expected[0]} x {expected[1]}")
        if screenshot:
            time.sleep(1)
            display.save_png((int(geometry["X"]), int(geometry["Y"])) + size, screenshot)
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
    linux_exe, installer, work = sys.argv[1:4]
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

        wine_env["DISPLAY"] = display.name
        try:
            subprocess.run(["wineboot", "-i"], env=wine_env, capture_output=True, timeout=300,
                           check=True)
            wine("reg", "add", r"HKCU\Software\Wine\WineDbg", "/v", "ShowCrashDialog", "/t",
                 "REG_DWORD", "/d", "0", "/f")
            before = prefix_files(prefix)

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
        finally:
            subprocess.run(["wineserver", "-k"], env=wine_env, capture_output=True, timeout=60)
    print(f"Linux and Windows saved the same {len(linux[0])} bytes; Saves through links wrote the "
          f"files they name; killed at five moments of a 49-number Save (which writes "
          f"for {save_took:.2f} s), the file was whole each time; installed and uninstalled cleanly")


if __name__ == "__main__":
    try:
        main()
    except (Failure, subprocess.TimeoutExpired, subprocess.CalledProcessError) as failure:
        print(f"installed_program: {failure}", file=sys.stderr)
        sys.exit(1)
