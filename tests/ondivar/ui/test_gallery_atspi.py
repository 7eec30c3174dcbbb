#!/usr/bin/python3
"""The widget gallery driven through AT-SPI on a private X server: what a screen reader
reads from our own widgets, and a click on the arrows through their accessible action.

The program is named by GALLERY (or the first argument). Exits 77 (skipped) when this
machine lacks the tools to run an accessibility session at all.
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support", "atspi"))
import atspi_session as at  # noqa: E402

GALLERY = os.environ.get("GALLERY", "")
SKIP = 77  # CTest's SKIP_RETURN_CODE for this test


class GalleryThroughAtspi(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = at.AtspiSession()
        cls.session.__enter__()
        try:
            # Listening before the program starts: Qt sends only the events someone
            # has asked for, and learns that as it connects.
            cls.log = at.EventLog("object:property-change:accessible-value", "object:text-changed")
            cls.app = cls.session.launch([GALLERY])
        except BaseException:
            cls.session.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.log.close()
        cls.session.close()

    def test_meters_expose_their_positions_as_values(self):
        for name, position, maximum in (("Left meter", 10, 16), ("Right meter", 5, 16), ("Recording", 100, 100)):
            meter = self.session.find(self.app, "progress bar", name=name)
            self.assertEqual(at.value(meter), position, name)
            self.assertEqual(meter.queryValue().maximumValue, maximum, name)

    def test_displays_read_as_shown(self):
        display = self.session.find(self.app, "label", name="Elapsed recording time")
        self.assertEqual(at.text(display), "03:07")
        self.assertEqual(at.text(self.session.find(self.app, "label", name="Start time")), "00:00")

    def test_arrows_increase_and_decrease_as_clicks_and_the_display_follows(self):
        seconds = self.session.find(self.app, "spin button", name="Length seconds")
        minutes = self.session.find(self.app, "spin button", name="Length minutes")
        length = self.session.find(self.app, "label", name="Left length of recording time")
        self.assertEqual(at.value(seconds), 0)
        self.assertIn("Increase", at.action_names(seconds))

        at.do_action(seconds, "Increase")
        at.wait_for(lambda: at.text(length) == "00:01", what="the length to show 00:01")
        self.assertEqual(at.value(seconds), 1)
        at.do_action(minutes, "Decrease")  # wraps from 0 to 99
        at.wait_for(lambda: at.text(length) == "99:01", what="the length to show 99:01")
        at.set_value(seconds, 42)
        at.wait_for(lambda: at.text(length) == "99:42", what="the length to show 99:42")

        # A screen reader hears of each change.
        at.wait_for(lambda: self.log.of("object:property-change:accessible-value", "Length seconds"),
                    what="a value-change event of the seconds arrows")
        at.wait_for(lambda: self.log.of("object:text-changed", "Left length of recording time"),
                    what="a text-change event of the length display")


if __name__ == "__main__":
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        GALLERY = sys.argv.pop(1)
    if not GALLERY or not os.access(GALLERY, os.X_OK):
        print("GALLERY must name the built widget_gallery", file=sys.stderr)
        sys.exit(2)
    missing = at.missing_tools()
    if missing:
        print("skipped: this machine lacks " + ", ".join(missing), file=sys.stderr)
        sys.exit(SKIP)
    result = unittest.main(exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
