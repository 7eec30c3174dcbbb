"""A private desktop for driving a Qt program through AT-SPI, as a screen reader or a
GUI test robot does.

    with AtspiSession() as session:
        app = session.launch([program])
        meter = session.find(app, "progress bar", name="Left meter")
        session.wait_for(lambda: value(meter) == 10)

The session starts, each with its own process id and all private to it: Xvfb on a free
display (-displayfd), a session bus, and the accessibility bus launcher; programs
start on that display with Qt's accessibility switched on. Everything is stopped by
its id when the session ends. Run it with the system's /usr/bin/python3, which has
pyatspi. missing_tools() says what this machine lacks to run a session at all.
"""
import importlib.util
import os
import shutil
import signal
import subprocess
import tempfile
import time
import warnings

# pyatspi calls Atspi functions that Atspi marks deprecated; the warnings say nothing
# about the program under test.
warnings.filterwarnings("ignore", category=DeprecationWarning, module="pyatspi")
warnings.filterwarnings("ignore", category=ImportWarning)

BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


def missing_tools():
    """The tools a session needs that are not installed (empty when it can run)."""
    missing = [tool for tool in ("Xvfb", "dbus-daemon") if not shutil.which(tool)]
    if not os.access(BUS_LAUNCHER, os.X_OK):
        missing.append(BUS_LAUNCHER)
    if importlib.util.find_spec("pyatspi") is None:
        missing.append("pyatspi (python3-pyatspi)")
    return missing


class SessionError(Exception):
    pass


def wait_for(condition, timeout=10.0, what="the condition", step=0.02):
    """Polls `condition` until it returns a true value, which it returns, handling
    accessibility events in between. Raises SessionError after `timeout` seconds."""
    from gi.repository import GLib

    context = GLib.MainContext.default()
    deadline = time.monotonic() + timeout
    while True:
        while context.iteration(False):
            pass
        result = condition()
        if result:
            return result
        if time.monotonic() >= deadline:
            raise SessionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(step)


class AtspiSession:
    def __init__(self, screen="1024x768x24"):
        self._screen = screen
        self._dir = None
        self._pids = []  # started processes, stopped in reverse order
        self._procs = []
        self.env = None

    # --- start and stop -------------------------------------------------------------

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def _start(self):
        self._dir = tempfile.mkdtemp(prefix="atspi-")
        os.chmod(self._dir, 0o700)
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS",
                     "QT_QPA_PLATFORM", "SESSION_MANAGER"):
            env.pop(name, None)
        env["XDG_RUNTIME_DIR"] = self._dir
        env["HOME"] = env.get("HOME", self._dir)
        env["DISPLAY"] = self._start_xvfb(env)
        env["DBUS_SESSION_BUS_ADDRESS"] = self._start_session_bus(env)
        self._spawn(env, [BUS_LAUNCHER, "--launch-immediately"], "at-spi-bus-launcher")
        self.env = env
        # pyatspi talks to the buses named in this process's environment.
        os.environ.update({k: env[k] for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR")})
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        self._wait_for_a11y_bus()

    def _spawn(self, env, argv, name, **kwargs):
        log = open(os.path.join(self._dir, name + ".log"), "wb")
        proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=kwargs.pop("stdout", log),
                                stderr=log, **kwargs)
        log.close()
        self._procs.append(proc)
        self._pids.append(proc.pid)
        return proc

    def _start_xvfb(self, env):
        read_end, write_end = os.pipe()
        try:
            self._spawn(env, ["Xvfb", "-displayfd", str(write_end), "-screen", "0", self._screen,
                              "-nolisten", "tcp", "-noreset"], "xvfb", pass_fds=(write_end,))
            os.close(write_end)
            write_end = -1
            number = b""
            deadline = time.monotonic() + 15
            while not number.endswith(b"\n"):
                if time.monotonic() > deadline:
                    raise SessionError("Xvfb did not name its display")
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise SessionError("Xvfb ended before naming its display (see xvfb.log)")
                number += chunk
            return ":" + number.decode().strip()
        finally:
            os.close(read_end)
            if write_end >= 0:
                os.close(write_end)

    def _start_session_bus(self, env):
        out = subprocess.run(["dbus-daemon", "--session", "--fork", "--nopidfile", "--print-address=1",
                              "--print-pid=1", f"--address=unix:path={self._dir}/bus"],
                             env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=15)
        if out.returncode != 0:
            raise SessionError("dbus-daemon failed: " + out.stderr.decode(errors="replace"))
        address, pid = out.stdout.decode().split("\n")[:2]
        self._pids.append(int(pid))
        return address.strip()

    def _wait_for_a11y_bus(self):
        # Asking for the address before the launcher owns the name would start a
        # second launcher; ask only whether the name has an owner.
        from gi.repository import Gio, GLib

        flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
        bus = Gio.DBusConnection.new_for_address_sync(self.env["DBUS_SESSION_BUS_ADDRESS"], flags, None, None)

        def owned():
            reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", GLib.Variant("(s)", ("org.a11y.Bus",)), None,
                                  Gio.DBusCallFlags.NONE, 5000, None)
            return reply.unpack()[0]

        wait_for(owned, 15, "the accessibility bus")
        bus.close_sync(None)

    def launch(self, argv, app_name=None, extra_env=None, timeout=20):
        """Starts a program on the session's display with Qt's accessibility on, and
        returns its accessible application once it appears on the desktop."""
        env = dict(self.env)
        env["QT_QPA_PLATFORM"] = "xcb"
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        env.update(extra_env or {})
        name = app_name or os.path.basename(argv[0])
        proc = self._spawn(env, argv, name)
        import pyatspi

        def application():
            if proc.poll() is not None:
                raise SessionError(f"{name} ended with {proc.returncode} (see {self._dir}/{name}.log)")
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                if app is not None and app.name == name:
                    return app
            return None

        return wait_for(application, timeout, f"{name} on the accessibility bus")

    def close(self):
        """Stops every process the session started, newest first, each by its id."""
        for pid in reversed(self._pids):
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        for proc in reversed(self._procs):
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        self._pids.clear()
        self._procs.clear()
        if self._dir:
            shutil.rmtree(self._dir, ignore_errors=True)
            self._dir = None

    # --- looking and acting -----------------------------------------------------------

    def find(self, root, role, name=None, description=None, timeout=10):
        """The first accessible under `root` (depth first) with the role name `role`
        ("progress bar", "spin button", "label", "push button"...) and, when given,
        exactly this name or description. Waits up to `timeout` seconds for it."""
        def search():
            return find_now(root, role, name, description)

        wanted = f"a {role}" + (f" named {name!r}" if name else "") + (
            f" described {description!r}" if description else "")
        return wait_for(search, timeout, wanted)


def find_now(node, role, name=None, description=None):
    if node is None:
        return None
    if (node.getRoleName() == role and (name is None or node.name == name)
            and (description is None or node.description == description)):
        return node
    for i in range(node.childCount):
        found = find_now(node.getChildAtIndex(i), role, name, description)
        if found is not None:
            return found
    return None


def value(accessible):
    """The current value of an accessible with the value interface."""
    return accessible.queryValue().currentValue


def set_value(accessible, new_value):
    accessible.queryValue().currentValue = new_value


def text(accessible):
    """The whole text of an accessible with the text interface."""
    t = accessible.queryText()
    return t.getText(0, t.characterCount)


def action_names(accessible):
    actions = accessible.queryAction()
    return [actions.getName(i) for i in range(actions.nActions)]


def do_action(accessible, name):
    """Performs the action called `name` (e.g. "Press", "Increase"). The program acts on
    it a little later: wait for the effect."""
    actions = accessible.queryAction()
    for i in range(actions.nActions):
        if actions.getName(i) == name:
            if not actions.doAction(i):
                raise SessionError(f"action {name!r} refused")
            return
    raise SessionError(f"no action {name!r} among {action_names(accessible)}")


class EventLog:
    """Records AT-SPI events of the given types (e.g. "object:property-change:accessible-value")
    as (type, source name, detail) while it is registered; wait_for() dispatches them."""

    def __init__(self, *event_types):
        import pyatspi

        self.events = []
        self._types = event_types
        self._registry = pyatspi.Registry
        self._registry.registerEventListener(self._on_event, *event_types)

    def _on_event(self, event):
        try:
            source = event.source.name if event.source is not None else None
        except Exception:  # the source may be gone already
            source = None
        self.events.append((event.type, source, event.any_data))

    def of(self, event_type, source_name):
        return [e for e in self.events if str(e[0]).startswith(event_type) and e[1] == source_name]

    def close(self):
        self._registry.deregisterEventListener(self._on_event, *self._types)
