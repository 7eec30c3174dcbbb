#!/usr/bin/python3
"""ondivar on a private X server, driven through AT-SPI as a user with a screen reader
(or a test robot) drives it: choose a file in the real file dialog, start a recording,
read the meters and the elapsed time, stop, and find a complete WAV file; read the
status line in each state, use the keys of the Record menu, hear what a screen reader
hears, clear a clip lamp, and see the disk-time warning on a small disk.

The program is named by ONDIVAR (or the first argument). It runs on the simulated demo
card in real time. Exits 77 (skipped) when this machine lacks the tools to run an
accessibility session at all.
"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support", "atspi"))
import atspi_session as at  # noqa: E402

ONDIVAR = os.environ.get("ONDIVAR", "")
SKIP = 77  # CTest's SKIP_RETURN_CODE for this test


def enabled(accessible):
    import pyatspi
    return accessible.getState().contains(pyatspi.STATE_ENABLED)


def checked(accessible):
    import pyatspi
    return accessible.getState().contains(pyatspi.STATE_CHECKED)


F2 = 0xFFBF  # the X keysym


def press_keys(key, ctrl=True):
    """Types `key` (a character, or an X keysym) with Ctrl held, as the keyboard would;
    the window has the focus."""
    from gi.repository import Atspi
    keysym = ord(key) if isinstance(key, str) else key
    control = 1 << 2  # ControlMask
    if ctrl:
        Atspi.generate_keyboard_event(control, None, Atspi.KeySynthType.LOCKMODIFIERS)
    Atspi.generate_keyboard_event(keysym, None, Atspi.KeySynthType.SYM)
    if ctrl:
        Atspi.generate_keyboard_event(control, None, Atspi.KeySynthType.UNLOCKMODIFIERS)


def choose_file(session, app, path):
    at.do_action(session.find(app, "push button", name="Select filename"), "Press")
    dialog = session.find(app, "dialog", name="Dateinahme für Aufnahme")
    session.find(dialog, "text", name="File name:").queryEditableText().setTextContents(path)
    at.do_action(session.find(dialog, "push button", name="Save"), "Press")


class Announcements:
    """The alert's announcements, as a screen reader receives them (as events)."""

    def __init__(self):
        import pyatspi
        self.said = []
        self._registry = pyatspi.Registry
        self._registry.registerEventListener(self._on_event, "object:property-change:accessible-name")

    def _on_event(self, event):
        try:
            if event.source is not None and event.source.getRoleName() == "alert":
                self.said.append(event.source.name)
        except Exception:  # the source may be gone already
            pass

    def saying(self, words):
        """The announcements that hold `words` (what is said at once is one text)."""
        return [s for s in self.said if words in s]

    def close(self):
        self._registry.deregisterEventListener(self._on_event, "object:property-change:accessible-name")


class OndivarThroughAtspi(unittest.TestCase):
    def test_a_user_chooses_a_file_records_reads_the_meters_and_stops(self):
        with tempfile.TemporaryDirectory() as scratch, at.AtspiSession() as session:
            path = os.path.join(scratch, "take.wav")
            app = session.launch([ONDIVAR], app_name="Ondivar",
                                 extra_env={"ONDIVAR_AUDIO": "sim",
                                            "XDG_CONFIG_HOME": os.path.join(scratch, "config")})
            start = session.find(app, "push button", name="Start recording - select filename first")
            stop = session.find(app, "push button", name="Stop recording")
            self.assertFalse(enabled(start))

            at.do_action(session.find(app, "push button", name="Select filename"), "Press")
            dialog = session.find(app, "dialog", name="Dateinahme für Aufnahme")
            session.find(dialog, "text", name="File name:").queryEditableText().setTextContents(path)
            at.do_action(session.find(dialog, "push button", name="Save"), "Press")
            at.wait_for(lambda: enabled(start), what="the start button to be enabled")

            at.do_action(start, "Press")
            at.wait_for(lambda: enabled(stop), what="the stop button to be enabled")
            left = session.find(app, "progress bar", name="Left meter")
            right = session.find(app, "progress bar", name="Right meter")
            at.wait_for(lambda: at.value(left) > 0 and at.value(right) > 0, what="the meters to light")
            elapsed = session.find(app, "label", name="Elapsed recording time")
            at.wait_for(lambda: at.text(elapsed) == "00:02", timeout=30, what="two seconds of recording")

            at.do_action(stop, "Press")
            at.wait_for(lambda: not enabled(stop), what="the stop button to be disabled")
            self.assertEqual(at.value(left), 0)

            with open(path, "rb") as f:
                data = f.read()
            riff, riff_size, wave = struct.unpack_from("<4sI4s", data, 0)
            self.assertEqual((riff, wave), (b"RIFF", b"WAVE"))
            self.assertEqual(riff_size, len(data) - 8)
            channels, rate = struct.unpack_from("<HI", data, 22)
            self.assertEqual((channels, rate), (2, 44100))
            data_size = struct.unpack_from("<I", data, 40)[0]
            self.assertEqual(data_size, len(data) - 44)
            self.assertGreaterEqual(data_size, 2 * 44100 * 4)

    def test_the_status_line_says_each_state_the_record_keys_work_and_a_screen_reader_hears_the_take(self):
        with tempfile.TemporaryDirectory() as scratch, at.AtspiSession() as session:
            path = os.path.join(scratch, "take.wav")
            app = session.launch([ONDIVAR], app_name="Ondivar",
                                 extra_env={"ONDIVAR_AUDIO": "sim",
                                            "XDG_CONFIG_HOME": os.path.join(scratch, "config")})
            status = session.find(app, "label", description="Status")
            monitor = session.find(app, "push button", name="Monitor input")
            start = session.find(app, "push button", name="Start recording - select filename first")
            stop = session.find(app, "push button", name="Stop recording")
            start_at = session.find(app, "check box", name="Start at")
            menu = {name: session.find(app, "menu item", name=name)
                    for name in ("Monitor input", "Start recording", "Stop", "Start at")}
            heard = Announcements()

            def says(prefix, what):
                return at.wait_for(lambda: status.name if status.name.startswith(prefix) else None, 15,
                                   what + f" (now {status.name!r})")

            def menu_follows_buttons(when):
                for item, button in (("Monitor input", monitor), ("Start recording", start), ("Stop", stop)):
                    self.assertEqual(enabled(menu[item]), enabled(button), f"{item}, {when}")

            self.assertEqual(status.name, "Idle: choose the file to record into with the folder button")
            menu_follows_buttons("at start")
            press_keys("r")  # no file yet: the start key does nothing
            press_keys("m")
            says("Monitoring the input; no file is written", "Ctrl+M to monitor")
            menu_follows_buttons("monitoring")
            press_keys("m")
            says("Idle:", "Ctrl+M again to end it")

            # Waiting for a start time two hours away, then stopped.
            choose_file(session, app, path)
            says("Idle: ready to record to " + path, "the chosen file")
            menu_follows_buttons("with a file")
            press_keys("t")
            at.wait_for(lambda: checked(start_at) and checked(menu["Start at"]),
                        what=f"Ctrl+T to tick Start at ({checked(start_at)}, {checked(menu['Start at'])})")
            hour = (time.localtime().tm_hour + 2) % 24
            at.set_value(session.find(app, "spin button", name="Start hour"), hour)
            press_keys("r")
            says(f"Waiting for the start time {hour:02d}:00, then recording to take.wav", "the wait")
            menu_follows_buttons("waiting")
            press_keys(".")
            says("Idle:", "Ctrl+. to end the wait")
            self.assertFalse(checked(menu["Start at"]))

            # A take: its size grows, it clips (the demo card clips at full volume), stops.
            choose_file(session, app, path)
            says("Idle: ready", "the file chosen again")
            press_keys("r")
            first = says("Recording to take.wav: ", "Ctrl+R to record")
            self.assertRegex(first, r"^Recording to take\.wav: [0-9.]+ (bytes|kB|MB), disk time left .+ at this format$")
            menu_follows_buttons("recording")
            sizes = set()
            at.wait_for(lambda: sizes.add(re.sub(r",.*", "", status.name)) or len(sizes) >= 3, 15,
                        "the size to grow")
            lamp = session.find(app, "push button", name="Left clip")
            at.wait_for(lambda: checked(lamp), 15, "the left clip lamp to light")
            time.sleep(0.5)
            self.assertTrue(checked(lamp), "the lamp holds")
            at.do_action(lamp, "Press")
            at.wait_for(lambda: not checked(lamp), what="the lamp to go out when clicked")
            press_keys(".")
            saved = says("Saved ", "Ctrl+. to stop")
            self.assertRegex(saved, r"^Saved 0:0[1-9] \([0-9.]+ (kB|MB)\) to " + re.escape(path) + r"\.$")
            menu_follows_buttons("after the take")
            with open(path, "rb") as f:
                self.assertEqual(f.read(4), b"RIFF")

            # The meters read as levels in dBFS, and the trigger bar says its level so too.
            left = session.find(app, "progress bar", name="Left meter")
            self.assertEqual(left.description, "below -30.1 dBFS", "a dark meter after the take")

            trigger = session.find(app, "slider", name="Trigger level")
            at.set_value(trigger, 0)
            at.wait_for(lambda: trigger.description == "Wait until this level is exceeded (-30.3 dBFS)",
                        what=f"the trigger's level in dBFS (now {trigger.description!r})")

            press_keys(F2, ctrl=False)
            says("Settings saved", "F2 to save the settings")
            self.assertTrue(os.path.exists(os.path.join(scratch, "config", "Kelvaro", "Ondivar", "1.0.reg")))

            at.wait_for(lambda: heard.saying("Saved "), what="the take's end to be heard")
            self.assertEqual(len(heard.saying("Recording to take.wav")), 1, heard.said)
            # Monitoring clipped too; the take's first clip is said once more, and only once.
            take = heard.said[heard.said.index(heard.saying("Recording to take.wav")[0]):]
            self.assertEqual(len([s for s in take if "Clipped: " in s]), 1, heard.said)
            self.assertEqual(len(heard.saying("Saved ")), 1, heard.said)
            self.assertIn(saved, heard.saying("Saved ")[0])
            heard.close()

    def test_a_take_on_a_nearly_full_disk_says_so_in_its_status_line_once(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a small tmpfs needs root")
        with tempfile.TemporaryDirectory() as scratch, at.AtspiSession() as session:
            disk = os.path.join(scratch, "disk")
            os.mkdir(disk)
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8m", "tmpfs", disk], check=True)
            try:
                app = session.launch([ONDIVAR], app_name="Ondivar",
                                     extra_env={"ONDIVAR_AUDIO": "sim",
                                                "XDG_CONFIG_HOME": os.path.join(scratch, "config")})
                status = session.find(app, "label", description="Status")
                heard = Announcements()
                choose_file(session, app, os.path.join(disk, "small.wav"))
                start = session.find(app, "push button", name="Start recording - select filename first")
                at.wait_for(lambda: enabled(start), what="the start button")
                at.do_action(start, "Press")
                at.wait_for(lambda: "The disk is almost full: less than a minute left at this format" in status.name,
                            15, f"the warning (now {status.name!r})")
                at.wait_for(lambda: len(heard.saying("The disk is almost full")) >= 1, what="the warning heard")
                time.sleep(2.5)  # more seconds of the take: the warning is said only once
                said = heard.saying("The disk is almost full")
                self.assertEqual(len(said), 1, heard.said)
                self.assertIn("The disk is almost full: less than a minute of recording left", said[0])
                at.do_action(session.find(app, "push button", name="Stop recording"), "Press")
                at.wait_for(lambda: status.name.startswith("Saved "), what="the take to end")
                heard.close()
            finally:
                session.close()
                subprocess.run(["umount", disk], check=False)


# Each test needs a process of its own: pyatspi stays bound to the first session's bus.
if __name__ == "__main__":
    if len(sys.argv) > 1 and os.path.isfile(sys.argv[1]) and os.access(sys.argv[1], os.X_OK):
        ONDIVAR = sys.argv.pop(1)
    if not ONDIVAR or not os.access(ONDIVAR, os.X_OK):
        print("ONDIVAR must name the built ondivar program", file=sys.stderr)
        sys.exit(2)
    missing = at.missing_tools()
    if missing:
        print("skipped: this machine lacks " + ", ".join(missing), file=sys.stderr)
        sys.exit(SKIP)
    unittest.main()
