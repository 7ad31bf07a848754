#!/usr/bin/python3
"""The program as a screen reader meets it.

Starts a private X server (Xvfb), a private session bus, the accessibility bus and its
registry, runs the program there with Qt's accessibility on, and reads the window back through
AT-SPI (pyatspi): the name and role of every control, the results grid as a table after a
Start with a focus notice for its current cell, and tool buttons pressed through their actions
running their commands.

With --run, runs the given command in such a session instead (an in-process test that needs
Qt's accessibility active) and passes on its exit status.

Any part that cannot start is a failure. Run as root, the whole session runs once as root and
once more in a child that has dropped to an unprivileged user.

    atspi_session.py [--this-user-only] <path to the Numbrel executable>
    atspi_session.py [--this-user-only] --run <command> [arguments...]
"""
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

UNPRIVILEGED = 65534  # nobody / nogroup
STARTUP_SECONDS = 30


class SessionError(Exception):
    """A part of the private session could not start."""


def find_tool(name, *places):
    for place in places:
        candidate = os.path.join(place, name)
        if os.access(candidate, os.X_OK):
            return candidate
    found = shutil.which(name)
    if not found:
        raise SessionError(f"{name} is not installed (scripts/install-deps.sh installs it)")
    return found


def read_line_from(fd, process, what):
    """Reads one line a starting process writes on fd, failing if it exits or takes too long."""
    data = b""
    deadline = time.monotonic() + STARTUP_SECONDS
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0:
            raise SessionError(f"{what} did not start within {STARTUP_SECONDS} s")
        ready, _, _ = select.select([fd], [], [], min(left, 0.5))
        if ready:
            chunk = os.read(fd, 4096)
            if not chunk:
                raise SessionError(f"{what} exited while starting (status {process.poll()})")
            data += chunk
        elif process.poll() is not None:
            raise SessionError(f"{what} exited while starting (status {process.returncode})")
    return data.decode().strip()


def wait_until(condition, what, seconds=STARTUP_SECONDS):
    deadline = time.monotonic() + seconds
    while True:
        try:
            result = condition()
        except SessionError:
            raise
        except Exception:  # not there yet: the bus or the object may still be coming up
            result = None
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.1)


class Session:
    """The private X server, buses and registry; stopped, all of them, on leaving."""

    def __init__(self, scratch):
        self.scratch = scratch
        self.processes = []
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": scratch,
            "XDG_RUNTIME_DIR": os.path.join(scratch, "runtime"),
            "XDG_CONFIG_HOME": os.path.join(scratch, "config"),
            "XDG_CACHE_HOME": os.path.join(scratch, "cache"),
            "LANG": "C.UTF-8",
        }
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                self.env[name] = os.environ[name]
        for folder in ("runtime", "config", "cache"):
            os.makedirs(os.path.join(scratch, folder), mode=0o700)

    def spawn(self, argv, log, **kwargs):
        out = open(os.path.join(self.scratch, log), "wb")
        process = subprocess.Popen(argv, env=self.env, stdin=subprocess.DEVNULL, stdout=out,
                                   stderr=subprocess.STDOUT, start_new_session=True, **kwargs)
        out.close()
        self.processes.append(process)
        return process

    def start(self):
        # The X server picks a free display itself and tells it on a pipe.
        xvfb = find_tool("Xvfb", "/usr/bin")
        read_end, write_end = os.pipe()
        process = self.spawn([xvfb, "-displayfd", str(write_end), "-nolisten", "tcp",
                              "-noreset", "-screen", "0", "1024x768x24"], "xvfb.log",
                             pass_fds=(write_end,))
        os.close(write_end)
        try:
            self.env["DISPLAY"] = ":" + read_line_from(read_end, process, "Xvfb")
        finally:
            os.close(read_end)

        # The session bus, on a socket of its own.
        dbus = find_tool("dbus-daemon", "/usr/bin")
        read_end, write_end = os.pipe()
        process = self.spawn([dbus, "--session", "--nofork", "--nosyslog",
                              "--address=unix:dir=" + self.env["XDG_RUNTIME_DIR"],
                              f"--print-address={write_end}"], "session-bus.log",
                             pass_fds=(write_end,))
        os.close(write_end)
        try:
            self.env["DBUS_SESSION_BUS_ADDRESS"] = read_line_from(read_end, process,
                                                                  "the session bus")
        finally:
            os.close(read_end)

        # The accessibility bus, and its address as every client asks for it.
        launcher = find_tool("at-spi-bus-launcher", "/usr/libexec", "/usr/lib/at-spi2-core")
        self.spawn([launcher, "--launch-immediately"], "a11y-bus.log")
        address = wait_until(self.a11y_bus_address, "the accessibility bus")
        # The registry, which gathers the applications on that bus.
        registry = find_tool("at-spi2-registryd", "/usr/libexec", "/usr/lib/at-spi2-core")
        self.spawn([registry], "registry.log")
        wait_until(lambda: self.has_registry(address), "the accessibility registry")
        # What pyatspi in this process connects to: this session's bus, nothing inherited.
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        os.environ.update(self.env)

    def a11y_bus_address(self):
        for process in self.processes:
            if process.poll() is not None:
                raise SessionError(f"{process.args[0]} exited (status {process.returncode})")
        from gi.repository import Gio, GLib
        bus = Gio.DBusConnection.new_for_address_sync(
            self.env["DBUS_SESSION_BUS_ADDRESS"],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        reply = bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                              None, GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 2000, None)
        bus.close_sync(None)
        return reply.unpack()[0]

    def has_registry(self, address):
        for process in self.processes:
            if process.poll() is not None:
                raise SessionError(f"{process.args[0]} exited (status {process.returncode})")
        from gi.repository import Gio, GLib
        bus = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "NameHasOwner",
                              GLib.Variant("(s)", ("org.a11y.atspi.Registry",)),
                              GLib.VariantType("(b)"), Gio.DBusCallFlags.NONE, 2000, None)
        bus.close_sync(None)
        return reply.unpack()[0]

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for process in reversed(self.processes):
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()


# ---- Reading the tree ----

def tree(node, skip_children_of_role):
    """Every node under node, depth first, without descending into the grid's cells."""
    yield node
    if node.getRole() == skip_children_of_role:
        return
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from tree(child, skip_children_of_role)


def only(nodes, what):
    assert len(nodes) == 1, f"expected one {what}, found {len(nodes)}"
    return nodes[0]


def press(node):
    actions = node.queryAction()
    names = [actions.getName(i) for i in range(actions.nActions)]
    assert "Press" in names, f"{node.name} offers no Press action ({names})"
    actions.doAction(names.index("Press"))


def text_of(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)


def check_program(session, program):
    import pyatspi

    env = dict(session.env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
    log_path = os.path.join(session.scratch, "program.log")
    with open(log_path, "wb") as log:
        app_process = subprocess.Popen([program], env=env, cwd=session.scratch,
                                       stdin=subprocess.DEVNULL, stdout=log,
                                       stderr=subprocess.STDOUT, start_new_session=True)
    try:
        run_checks(pyatspi, app_process, session)
    except BaseException:
        if app_process.poll() is None:
            os.killpg(app_process.pid, signal.SIGKILL)
        app_process.wait()
        with open(log_path, "rb") as log:
            sys.stderr.write("---- program output ----\n" + log.read().decode(errors="replace"))
        raise
    with open(log_path, "rb") as log:
        output = log.read().decode(errors="replace")
    assert app_process.returncode == 0, f"the program ended with {app_process.returncode}:\n{output}"
    assert "ERROR: AddressSanitizer" not in output and "runtime error" not in output, output


def check_focus_notices(pyatspi, session, grid, table):
    """A reader is told which cell has become the current one."""
    from gi.repository import GLib

    # No window manager activates the window: give it the keyboard the way one would.
    found = subprocess.run([find_tool("xdotool", "/usr/bin"), "search", "--name",
                            "^Kelvane Numbrel$"], env=session.env, capture_output=True,
                           text=True, check=True).stdout.split()
    assert len(found) == 1, found
    subprocess.run([find_tool("xdotool", "/usr/bin"), "windowfocus", "--sync", found[0]],
                   env=session.env, check=True)

    heard = []

    def listen(event):
        if event.source.getRole() == pyatspi.ROLE_TABLE_CELL:
            index = event.source.getIndexInParent()
            heard.append((table.getRowAtIndex(index), table.getColumnAtIndex(index),
                          event.source.name))

    pyatspi.Registry.registerEventListener(listen, "focus:")
    try:
        assert grid.queryComponent().grabFocus()
        wait_until(lambda: grid.getState().contains(pyatspi.STATE_FOCUSED), "the grid's focus")
        cell = table.getAccessibleAt(3, 2)
        actions = cell.queryAction()
        names = [actions.getName(i) for i in range(actions.nActions)]
        actions.doAction(names.index("SetFocus"))

        def told():
            GLib.MainContext.default().iteration(False)
            return heard and heard[-1] == (3, 2, "3")

        wait_until(told, f"a focus notice for cell (3, 2) (heard {heard})", 10)
        assert cell.getState().contains(pyatspi.STATE_FOCUSED)
    finally:
        pyatspi.Registry.deregisterEventListener(listen, "focus:")


def run_checks(pyatspi, app_process, session):
    R = pyatspi

    def find_app():
        assert app_process.poll() is None, f"the program exited ({app_process.returncode})"
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == "Numbrel" and app.childCount > 0:
                return app
        return None

    app = wait_until(find_app, "the program on the accessibility bus")
    window = only([app.getChildAtIndex(i) for i in range(app.childCount)
                   if app.getChildAtIndex(i).getRole() == R.ROLE_FRAME], "main window")
    assert window.name == "Kelvane Numbrel", window.name

    nodes = list(tree(window, R.ROLE_TABLE))

    def control(role, name):
        return only([n for n in nodes if n.getRole() == role and n.name == name],
                     f"{role.value_nick if hasattr(role, 'value_nick') else role} named {name!r}")

    # Every control, by role and name; the tool buttons' hints are their descriptions.
    toolbar = control(R.ROLE_TOOL_BAR, "Tool Bar")
    buttons = [(toolbar.getChildAtIndex(i).name, toolbar.getChildAtIndex(i).description,
                toolbar.getChildAtIndex(i).getRole()) for i in range(toolbar.childCount)]
    expected_buttons = [
        ("Open", "Load From Disk"), ("Clear", "Clear All"), ("Start", "Start"),
        ("Stop", "Stop"), ("Quick Pick", "Quick Pick"), ("Save", "Save To Disk"),
        ("Print", "Print"), ("About", "About Kelvane Numbrel"), ("Exit", "Exit")]
    assert [(n, d) for n, d, _ in buttons] == expected_buttons, buttons
    assert all(role == R.ROLE_PUSH_BUTTON for _, _, role in buttons), buttons

    memo = control(R.ROLE_TEXT, "Enter Your Lucky Numbers...")
    assert memo.description == "Enter Your Numbers Seperated By A Comma ", memo.description
    grid = control(R.ROLE_TABLE, "Possible Combinations...")
    assert grid.description == "Possible Combinations", grid.description
    combinations = control(R.ROLE_TEXT, "Total Possible Combinations")
    money = control(R.ROLE_TEXT, "Total Cost @ R2.50 per Combination")
    control(R.ROLE_LABEL, "Total Possible Combinations")
    control(R.ROLE_LABEL, "Total Cost @ R2.50 per Combination")
    control(R.ROLE_CHECK_BOX, "Extra Fast")
    control(R.ROLE_CHECK_BOX, "Extra Slow")
    for caption in ("Enter Your Lucky Numbers...", "Possible Combinations...", "Results...",
                    "Speed..."):
        control(R.ROLE_PANEL, caption)
    # Millions of cells: a reader must ask for the ones it wants rather than walk them all.
    assert grid.getState().contains(R.STATE_MANAGES_DESCENDANTS)
    # Nothing a user can operate is left without a name.
    operable = (R.ROLE_PUSH_BUTTON, R.ROLE_TEXT, R.ROLE_CHECK_BOX, R.ROLE_TABLE,
                R.ROLE_TOOL_BAR, R.ROLE_FRAME)
    unnamed = [n.getRoleName() for n in nodes if n.getRole() in operable and not n.name]
    assert not unnamed, f"controls without a name: {unnamed}"

    # A selection typed into the box, and Start pressed through its action.
    memo.queryEditableText().setTextContents("1,2,3,4,5,6,7,")
    assert text_of(memo) == "1,2,3,4,5,6,7,", text_of(memo)
    start = [toolbar.getChildAtIndex(i) for i in range(toolbar.childCount)][2]
    press(start)
    wait_until(lambda: text_of(combinations) == "7", "the run's total", 30)
    assert text_of(money) != "", "no total cost shown"

    # Row 0 stays empty; the seven combinations follow in rows 1 to 7.
    table = grid.queryTable()
    assert table.nColumns == 6, table.nColumns
    assert table.nRows == 8, table.nRows
    expected_rows = [[""] * 6] + [[str(n) for n in range(1, 8) if n != left_out]
                                  for left_out in range(7, 0, -1)]
    for row, texts in enumerate(expected_rows):
        for column, expected in enumerate(texts):
            cell = table.getAccessibleAt(row, column)
            assert cell.getRole() == R.ROLE_TABLE_CELL, cell.getRoleName()
            assert cell.name == expected, (row, column, cell.name, texts)
            index = cell.getIndexInParent()
            assert index == row * 6 + column, (row, column, index)
            assert table.getRowAtIndex(index) == row and table.getColumnAtIndex(index) == column
    assert grid.getChildAtIndex(7 * 6 + 5).name == "7"
    check_focus_notices(pyatspi, session, grid, table)

    # Clear through its action: the box, the totals and every cell empty.
    clear = [toolbar.getChildAtIndex(i) for i in range(toolbar.childCount)][1]
    press(clear)
    wait_until(lambda: text_of(combinations) == "", "Clear to empty the totals")
    assert text_of(memo) == "", text_of(memo)
    left = [(row, column) for row in range(table.nRows) for column in range(table.nColumns)
            if table.getAccessibleAt(row, column).name != ""]
    assert not left, f"cells still showing text after Clear: {left}"

    # Exit through its action ends the program.
    exit_button = [toolbar.getChildAtIndex(i) for i in range(toolbar.childCount)][8]
    press(exit_button)
    app_process.wait(timeout=30)


def run_command(session, command):
    env = dict(session.env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
    status = subprocess.run(command, env=env, cwd=session.scratch,
                            stdin=subprocess.DEVNULL).returncode
    assert status == 0, f"{command[0]} ended with {status}"


def run_session(check):
    scratch = tempfile.mkdtemp(prefix="numbrel-a11y-")
    session = Session(scratch)
    try:
        session.start()
        check(session)
    except BaseException:
        for name in sorted(os.listdir(scratch)):
            if name.endswith(".log") and name != "program.log":
                with open(os.path.join(scratch, name), "rb") as log:
                    sys.stderr.write(f"---- {name} ----\n" + log.read().decode(errors="replace"))
        raise
    finally:
        session.stop()
        shutil.rmtree(scratch, ignore_errors=True)


def drop_privileges():
    os.setgroups([])
    os.setgid(UNPRIVILEGED)
    os.setuid(UNPRIVILEGED)


def run_unprivileged(run, command):
    """Runs this script again in a child that has dropped to an unprivileged user, on copies
    it can read wherever the build tree is."""
    stage = tempfile.mkdtemp(prefix="numbrel-a11y-stage-")
    try:
        os.chmod(stage, 0o755)
        script = shutil.copy(os.path.abspath(__file__), stage)
        executable = shutil.copy(command[0], stage)
        for path in (script, executable):
            os.chmod(path, 0o755)
        again = [sys.executable, script, "--this-user-only"] + (["--run"] if run else [])
        child = subprocess.run(again + [executable] + command[1:], preexec_fn=drop_privileges,
                               cwd="/")
        return child.returncode
    finally:
        shutil.rmtree(stage, ignore_errors=True)


def main():
    args = sys.argv[1:]
    this_user_only = "--this-user-only" in args
    args = [a for a in args if a != "--this-user-only"]
    run = bool(args) and args[0] == "--run"
    if run:
        args = args[1:]
    if not args:
        sys.exit(__doc__)
    command = [os.path.abspath(args[0])] + args[1:]
    if run:
        check = lambda session: run_command(session, command)
    else:
        check = lambda session: check_program(session, command[0])
    try:
        run_session(check)
    except SessionError as error:
        sys.exit(f"FAIL: the accessibility session could not start: {error}")
    print(f"PASS as uid {os.getuid()}")
    if os.getuid() == 0 and not this_user_only:
        if run_unprivileged(run, command) != 0:
            sys.exit(f"FAIL as uid {UNPRIVILEGED}")


if __name__ == "__main__":
    main()
