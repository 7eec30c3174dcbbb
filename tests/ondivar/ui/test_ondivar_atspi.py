#!/usr/bin/python3
"""ondivar on a private X server, driven through AT-SPI as a user with a screen reader
(or a test robot) drives it: choose a file in the real file dialog, start a recording,
read the meters and the elapsed time, stop, and find a complete WAV file.

The program is named by ONDIVAR (or the first argument). It runs on the simulated demo
card in real time. Exits 77 (skipped) when this machine lacks the tools to run an
accessibility session at all.
"""
import os
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support", "atspi"))
import atspi_session as at  # noqa: E402

ONDIVAR = os.environ.get("ONDIVAR", "")
SKIP = 77  # CTest's SKIP_RETURN_CODE for this test


def enabled(accessible):
    import pyatspi
    return accessible.getState().contains(pyatspi.STATE_ENABLED)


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


if __name__ == "__main__":
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        ONDIVAR = sys.argv.pop(1)
    if not ONDIVAR or not os.access(ONDIVAR, os.X_OK):
        print("ONDIVAR must name the built ondivar program", file=sys.stderr)
        sys.exit(2)
    missing = at.missing_tools()
    if missing:
        print("skipped: this machine lacks " + ", ".join(missing), file=sys.stderr)
        sys.exit(SKIP)
    unittest.main()
