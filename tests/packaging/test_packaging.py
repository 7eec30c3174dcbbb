#!/usr/bin/env python3
"""Checks of the installation and of the Debian package.

`--stage` installs the build into a DESTDIR and builds the .deb beside it (CTest runs it
once, before the groups). Each group then checks what it made:

  Files        the installed files are where a desktop and man(1) look for them
  Wavrec       the installed wavrec records, run from a copy with the trees hidden
  Desktop      desktop-file-validate and appstreamcli accept the entry and the metadata
  ManualPages  man renders both pages without a warning; wavrec's matches its usage text
  Ondivar      the installed ondivar starts offscreen and opens a topic of its help book
  Deb          the package's name, fields and files; lintian finds no error
  Dpkg         dpkg -i, the installed programs run, dpkg -r (needs root)

A group that cannot run here exits with 77, which CTest shows as skipped, after saying
why. Programs run from a copy of the installation while the source and build trees are
hidden in a private mount namespace, so anything they read from there shows up.
"""
import fcntl
import gzip
import html.parser
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

BUILD_DIR = os.environ.get("BUILD_DIR", "")
SOURCE_DIR = os.environ.get("SOURCE_DIR", "")
STAGE = os.environ.get("STAGE", "")
VERSION = os.environ.get("ONDIVAR_VERSION", "")
DRIVER = os.environ.get("ONDIVAR_DRIVER", "")  # set once the window program is built

ROOT = os.path.join(STAGE, "root")  # the DESTDIR
PREFIX = "/usr"
INSTALLED = ROOT + PREFIX
DEB_DIR = os.path.join(STAGE, "deb")
BUILT_PAGES = os.path.join(BUILD_DIR, "packaging")  # man pages and metadata before install
APPSTREAM_ID = "org.ondivar.Ondivar"
HELP_BOOK = "share/ondivar/help"
HELP_SOURCE = os.path.join(SOURCE_DIR, "ondivar", "help")

sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "wavrec"))
from test_wavrec_e2e import read_wav, usage_text  # noqa: E402

WITH_ONDIVAR = bool(DRIVER)
NOT_BUILT = "ondivar is not built yet; its install checks run once its target exists"
NO_BOOK = "the help book (ondivar/help) is not written yet; its checks run once it is"

# What an installation holds, below the prefix: (path, needs the window program).
EXPECTED_FILES = [
    ("bin/wavrec", False),
    ("share/man/man1/wavrec.1.gz", False),
    ("share/doc/ondivar/copyright", False),
    ("share/doc/ondivar/changelog.gz", False),
    ("share/doc/ondivar/sim-card.md", False),
    ("bin/ondivar", True),
    ("share/man/man1/ondivar.1.gz", True),
    ("share/applications/ondivar.desktop", True),
    ("share/icons/hicolor/scalable/apps/ondivar.svg", True),
    ("share/icons/hicolor/48x48/apps/ondivar.png", True),
    (f"share/metainfo/{APPSTREAM_ID}.metainfo.xml", True),
]


def help_pages():
    """The help book's pages as the source holds them, relative to its folder."""
    if not os.path.isdir(HELP_SOURCE):
        return []
    pages = []
    for folder, _, files in os.walk(HELP_SOURCE):
        pages += [os.path.relpath(os.path.join(folder, f), HELP_SOURCE)
                  for f in files if f.endswith(".html")]
    return sorted(pages)


def expected_files():
    files = [path for path, window in EXPECTED_FILES if WITH_ONDIVAR or not window]
    if WITH_ONDIVAR:
        files += [f"{HELP_BOOK}/{page}" for page in help_pages()]
    return files


def run(args, **kwargs):
    kwargs.setdefault("stdout", subprocess.PIPE)
    kwargs.setdefault("stderr", subprocess.PIPE)
    kwargs.setdefault("timeout", 300)
    return subprocess.run(args, **kwargs)


def stage():
    """Installs the build into ROOT and builds the .deb into DEB_DIR."""
    shutil.rmtree(STAGE, ignore_errors=True)
    os.makedirs(DEB_DIR)
    env = dict(os.environ, DESTDIR=ROOT)
    subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", PREFIX], env=env, check=True)
    subprocess.run(["cpack", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"),
                    "-G", "DEB", "-B", DEB_DIR], cwd=STAGE, check=True)


# --- running installed programs -------------------------------------------------------

_hiding = None


def hiding_prefix():
    """The command that runs a program with the source and build trees hidden (an empty
    tmpfs over each), or [] where no mount namespace can be made."""
    global _hiding
    if _hiding is None:
        _hiding = []
        trees = [SOURCE_DIR] + ([BUILD_DIR] if not BUILD_DIR.startswith(SOURCE_DIR + "/") else [])
        script = 'for t in "$@"; do [ "$t" = -- ] && break; mount -t tmpfs tmpfs "$t"; ' \
                 'shift; done; shift; exec "$@"'
        for unshare in (["unshare", "--mount"], ["unshare", "--mount", "--map-root-user"]):
            if run(unshare + ["true"]).returncode == 0:
                _hiding = unshare + ["--", "sh", "-c", script, "sh"] + trees + ["--"]
                break
        if not _hiding:
            print("note: no mount namespace here; the source and build trees stay visible")
    return _hiding


class InstalledCopy:
    """A copy of the staged installation in a temporary folder of its own, so that the
    programs run from a prefix that is neither the build's nor the package's."""

    def __init__(self, test):
        self._dir = tempfile.TemporaryDirectory(prefix="ondivar-installed-")
        test.addCleanup(self._dir.cleanup)
        self.path = self._dir.name
        self.prefix = os.path.join(self.path, "usr")
        shutil.copytree(INSTALLED, self.prefix, symlinks=True)
        self.home = os.path.join(self.path, "home")
        os.makedirs(self.home)

    def file(self, name):
        return os.path.join(self.path, name)

    def env(self):
        return dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                    XDG_RUNTIME_DIR=self.path, ONDIVAR_AUDIO="sim")

    def run(self, program, args, timeout=120, extra_env=None):
        env = self.env()
        env.update(extra_env or {})
        return run(hiding_prefix() + [os.path.join(self.prefix, "bin", program)] + args,
                   cwd=self.path, env=env, stdin=subprocess.DEVNULL, timeout=timeout)


def driver_env(plugin_root, help_topic):
    """Loads the Qt plugin that drives ondivar from inside (tests/packaging/driver): it
    waits for the window and closes it, after opening a help topic if asked to."""
    generic = os.path.join(plugin_root, "generic")
    os.makedirs(generic, exist_ok=True)
    shutil.copy(DRIVER, generic)
    return {"QT_QPA_PLATFORM": "offscreen", "QT_PLUGIN_PATH": plugin_root,
            "QT_QPA_GENERIC_PLUGINS": "ondivar_driver" + (":help" if help_topic else "")}


class _HeadingParser(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.headings, self._in = [], None

    def handle_starttag(self, tag, attrs):
        if re.fullmatch(r"h[1-3]|title", tag):
            self._in, self._text = tag, ""

    def handle_data(self, data):
        if self._in:
            self._text += data

    def handle_endtag(self, tag):
        if tag == self._in:
            self.headings.append(" ".join(self._text.split()))
            self._in = None


def check_started(test, result):
    """The driver's report says the window came up; returns the report's lines."""
    out = result.stdout.decode(errors="replace")
    test.assertEqual(result.returncode, 0, f"{out}\n{result.stderr.decode(errors='replace')}")
    lines = dict(line.split(": ", 1) for line in out.splitlines() if ": " in line)
    test.assertEqual(lines.get("window"), "Ondivar", out)
    return lines


def check_help_run(test, result, book_dir):
    """The driver's report: the window came up, and F1 opened a help topic that came
    from book_dir (or from inside the program, when it carries the book itself)."""
    lines = check_started(test, result)
    out = result.stdout.decode(errors="replace")
    source, text = lines.get("help", ""), lines.get("text", "")
    test.assertTrue(text, f"the help window shows nothing: {out}")
    if source.startswith("qrc:"):
        # The program carries the book inside: the page's source is in ondivar/help.
        print(f"help topic opened from inside the program: {source}")
        page = os.path.join(HELP_SOURCE, source.split("/help/", 1)[-1])
    else:
        prefix = "file://" + book_dir + "/"
        test.assertTrue(source.startswith(prefix), f"help topic {source!r} is not from {book_dir}")
        page = source[len("file://"):]
    parser = _HeadingParser()
    with open(page.split("#")[0], encoding="utf-8") as f:
        parser.feed(f.read())
    test.assertTrue(any(h and h in text for h in parser.headings),
                    f"the help window's text does not show {source}'s headings {parser.headings}")


# --- the groups -----------------------------------------------------------------------

class Files(unittest.TestCase):
    def test_every_file_is_installed_where_it_belongs(self):
        for path in expected_files():
            self.assertTrue(os.path.isfile(os.path.join(INSTALLED, path)), path)

    def test_the_programs_are_executable(self):
        for path in expected_files():
            if path.startswith("bin/"):
                self.assertTrue(os.access(os.path.join(INSTALLED, path), os.X_OK), path)

    def test_the_bitmap_icon_is_48_by_48(self):
        if not WITH_ONDIVAR:
            self.skipTest(NOT_BUILT)
        with open(os.path.join(INSTALLED, "share/icons/hicolor/48x48/apps/ondivar.png"), "rb") as f:
            head = f.read(24)
        self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack(">II", head[16:24]), (48, 48))

    def test_the_scalable_icon_is_svg(self):
        if not WITH_ONDIVAR:
            self.skipTest(NOT_BUILT)
        root = ET.parse(os.path.join(INSTALLED, "share/icons/hicolor/scalable/apps/ondivar.svg")).getroot()
        self.assertEqual(root.tag, "{http://www.w3.org/2000/svg}svg")

    def test_installed_text_names_no_source_or_build_folder(self):
        for folder, _, files in os.walk(os.path.join(INSTALLED, "share")):
            for name in files:
                path = os.path.join(folder, name)
                with open(path, "rb") as f:
                    data = f.read()
                if name.endswith(".gz"):
                    data = gzip.decompress(data)
                for tree in (SOURCE_DIR, BUILD_DIR):
                    self.assertNotIn(tree.encode(), data, path)


class Wavrec(unittest.TestCase):
    def test_records_one_second_on_the_simulated_card(self):
        copy = InstalledCopy(self)
        result = copy.run("wavrec", ["-f", "take.wav", "-t", "1"])
        self.assertEqual(result.returncode, 0, result)
        self.assertIn(b"Recorder running until its time is up", result.stdout)
        data = read_wav(self, copy.file("take.wav"), 2, 16, 44100, "take.wav")
        # The stop timer fires no earlier than a second after the start.
        self.assertGreaterEqual(len(data) // 4, 44100 * 9 // 10, "frames recorded")

    def test_prints_its_usage_text_without_arguments(self):
        copy = InstalledCopy(self)
        result = copy.run("wavrec", [])
        program = os.path.join(copy.prefix, "bin", "wavrec")
        self.assertEqual((result.returncode, result.stdout.decode()), (1, usage_text(program)))


def desktop_files():
    """The installed entry and metadata, or their build-tree copies while the window
    program (which installs them) is not built yet."""
    if WITH_ONDIVAR:
        return (os.path.join(INSTALLED, "share/applications/ondivar.desktop"),
                os.path.join(INSTALLED, f"share/metainfo/{APPSTREAM_ID}.metainfo.xml"))
    print("note: ondivar is not built yet; checking the build tree's copies")
    return (os.path.join(SOURCE_DIR, "packaging/ondivar.desktop"),
            os.path.join(BUILT_PAGES, f"{APPSTREAM_ID}.metainfo.xml"))


class Desktop(unittest.TestCase):
    def test_desktop_file_validate_accepts_the_entry(self):
        entry, _ = desktop_files()
        result = run(["desktop-file-validate", entry])
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, b""))

    def test_the_entry_starts_ondivar_with_its_icon(self):
        entry, _ = desktop_files()
        with open(entry, encoding="utf-8") as f:
            keys = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        for key, value in [("Exec", "ondivar"), ("Icon", "ondivar"), ("Name", "Ondivar"),
                           ("Categories", "AudioVideo;Audio;Recorder;")]:
            self.assertEqual(keys.get(key), value, key)

    def test_appstreamcli_accepts_the_metadata(self):
        _, metainfo = desktop_files()
        result = run(["appstreamcli", "validate", "--no-net", "--explain", metainfo])
        self.assertEqual(result.returncode, 0, result.stdout.decode() + result.stderr.decode())
        release = ET.parse(metainfo).getroot().find("releases/release")
        self.assertEqual(release.get("version"), VERSION)


class ManualPages(unittest.TestCase):
    def render(self, program):
        installed = os.path.join(INSTALLED, f"share/man/man1/{program}.1.gz")
        page = installed if os.path.exists(installed) else os.path.join(BUILT_PAGES, f"{program}.1")
        env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
        result = run(["man", "--warnings", "-l", page], env=env)
        self.assertEqual(result.returncode, 0, result)
        self.assertEqual(result.stderr.decode(), "", f"{page}: warnings")
        text = re.sub(r".\x08", "", result.stdout.decode())  # no overstriking
        return text

    @staticmethod
    def section(text, name):
        match = re.search(rf"^{name}\n(.*?)(?=^\S)", text, re.M | re.S)
        return match.group(1) if match else ""

    def test_both_pages_render_without_warnings(self):
        for program in ("wavrec", "ondivar"):
            text = self.render(program)
            self.assertIn(f"{program} - ", self.section(text, "NAME"), program)
            self.assertIn(f"Ondivar {VERSION}", text, program)

    def test_wavrec_synopsis_states_the_options_of_the_usage_text(self):
        synopsis = " ".join(self.section(self.render("wavrec"), "SYNOPSIS").split())
        usage = usage_text("wavrec").splitlines()[1:4]
        self.assertEqual(synopsis, " ".join(" ".join(usage).split()))

    def test_wavrec_page_names_every_option_exit_code_and_the_backend_variable(self):
        text = self.render("wavrec")
        options = self.section(text, "OPTIONS")
        for option in ("-f filename", "-m", "-s", "-8", "-16", "-d device", "-r samplerate",
                       "-n", "-t seconds", "-i milliseconds", "-u minutes"):
            self.assertRegex(options, rf"(?m)^ {{7}}{re.escape(option)}\b", option)
        codes = re.findall(r"(?m)^ {7}(\d)\s", self.section(text, "EXIT STATUS"))
        self.assertEqual(codes, ["0", "1", "2", "3"])
        for name in ("ENVIRONMENT", "SIGNALS", "DEVICES", "EXAMPLES"):
            self.assertTrue(self.section(text, name), name)
        self.assertIn("ONDIVAR_AUDIO", self.section(text, "ENVIRONMENT"))

    def test_ondivar_page_documents_every_option_its_help_lists(self):
        if not WITH_ONDIVAR:
            self.skipTest(NOT_BUILT)
        result = run([os.path.join(INSTALLED, "bin/ondivar"), "--help"],
                     env={k: v for k, v in os.environ.items() if k != "DISPLAY"})
        self.assertEqual(result.returncode, 0, result)
        listed = re.findall(r"(?m)^  (?:(-\w), )?(--[\w-]+)", result.stdout.decode())
        self.assertGreaterEqual(len(listed), 6, result.stdout)
        text = self.render("ondivar")
        options = self.section(text, "OPTIONS")
        synopsis = self.section(text, "SYNOPSIS")
        for short, long in listed:
            for name in filter(None, (short, long)):
                self.assertRegex(options, rf"(?m)^ {{7}}(-\w, )?{re.escape(name)}\b", name)
                self.assertIn(name, synopsis, name)
        codes = re.findall(r"(?m)^ {7}(\d)\s", self.section(text, "EXIT STATUS"))
        self.assertIn("2", codes)  # what an option not accepted ends with

    def test_ondivar_page_names_the_settings_file_and_the_help_book(self):
        text = self.render("ondivar")
        files = self.section(text, "FILES")
        self.assertIn("$XDG_CONFIG_HOME/Kelvaro/Ondivar/1.0.reg", files)
        self.assertIn(f"/usr/{HELP_BOOK}/", files)
        self.assertIn("ONDIVAR_AUDIO", self.section(text, "ENVIRONMENT"))


class Ondivar(unittest.TestCase):
    def setUp(self):
        if not WITH_ONDIVAR:
            self.skipTest(NOT_BUILT)

    def test_installed_book_holds_every_page_of_the_source(self):
        book = os.path.join(INSTALLED, HELP_BOOK)
        if not help_pages():
            self.skipTest(NO_BOOK)
        for page in help_pages():
            self.assertTrue(os.path.isfile(os.path.join(book, page)), page)

    def test_starts_offscreen(self):
        copy = InstalledCopy(self)
        result = copy.run("ondivar", [], extra_env=driver_env(copy.file("plugins"), False))
        check_started(self, result)

    def test_opens_a_help_topic_from_the_installed_book(self):
        if not help_pages():
            self.skipTest(NO_BOOK)
        copy = InstalledCopy(self)
        result = copy.run("ondivar", [], extra_env=driver_env(copy.file("plugins"), True))
        check_help_run(self, result, os.path.join(copy.prefix, HELP_BOOK))


def deb_path():
    arch = run(["dpkg", "--print-architecture"], check=True).stdout.decode().strip()
    return os.path.join(DEB_DIR, f"ondivar_{VERSION}_{arch}.deb"), arch


class Deb(unittest.TestCase):
    def test_the_package_is_named_by_version_and_architecture(self):
        path, _ = deb_path()
        self.assertEqual(os.listdir(DEB_DIR).count(os.path.basename(path)), 1, os.listdir(DEB_DIR))

    def test_control_fields(self):
        path, arch = deb_path()
        fields = {}
        for name in ("Package", "Version", "Architecture", "Section", "Maintainer", "Depends",
                     "Description"):
            fields[name] = run(["dpkg-deb", "-f", path, name], check=True).stdout.decode().strip()
        self.assertEqual((fields["Package"], fields["Version"], fields["Architecture"],
                          fields["Section"]), ("ondivar", VERSION, arch, "sound"))
        self.assertRegex(fields["Maintainer"], r"^[^<>]+ <[^@<>]+@[^<>]+>$")
        self.assertIn("libasound2", fields["Depends"])
        # Loaded, not linked: no library scan finds it.
        self.assertRegex(fields["Depends"], r"(^|, )libsndfile1($|[ ,])")
        if WITH_ONDIVAR:
            self.assertRegex(fields["Depends"], r"libqt6widgets6")
        self.assertGreaterEqual(len(fields["Description"].splitlines()), 4, fields["Description"])

    def test_dpkg_deb_lists_the_installed_files(self):
        path, _ = deb_path()
        listing = run(["dpkg-deb", "-c", path], check=True).stdout.decode()
        listed = {line.split()[-1] for line in listing.splitlines()}
        for file in expected_files():
            self.assertIn(f".{PREFIX}/{file}", listed, file)

    def test_lintian_finds_no_error(self):
        path, _ = deb_path()
        result = run(["lintian", "--fail-on", "error", path])
        report = result.stdout.decode()
        print(report, end="")
        self.assertEqual(result.returncode, 0, report + result.stderr.decode())
        self.assertNotRegex(report, r"(?m)^E: ")


class Dpkg(unittest.TestCase):
    """Installs the package on this machine for a moment: CI runs as root on a machine
    of its own. dpkg's own front-end lock keeps apt and other runs of this test out."""

    LOCK = "/var/lib/dpkg/lock-frontend"

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("dpkg -i needs root")
        self._lock = open(self.LOCK, "a")
        self.addCleanup(self._lock.close)
        deadline = time.monotonic() + 600
        while True:
            try:
                fcntl.lockf(self._lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.5)
        if run(["dpkg-query", "-W", "ondivar"]).returncode == 0:
            self.skipTest("a package named ondivar is installed already; leaving it alone")

    def dpkg(self, *args):
        result = run(["dpkg", *args], env=dict(os.environ, DPKG_FRONTEND_LOCKED="1"))
        self.assertEqual(result.returncode, 0, result.stdout.decode() + result.stderr.decode())

    def test_install_run_and_remove(self):
        path, _ = deb_path()
        self.dpkg("-i", path)
        try:
            with tempfile.TemporaryDirectory(prefix="ondivar-dpkg-") as tmp:
                env = dict(os.environ, PATH="/usr/bin:/bin", HOME=tmp, XDG_RUNTIME_DIR=tmp,
                           XDG_CONFIG_HOME=os.path.join(tmp, ".config"), ONDIVAR_AUDIO="sim")
                result = run(["wavrec"], env=env, cwd=tmp, stdin=subprocess.DEVNULL)
                self.assertEqual((result.returncode, result.stdout.decode()), (1, usage_text("wavrec")))
                for program in ["wavrec"] + (["ondivar"] if WITH_ONDIVAR else []):
                    page = f"/usr/share/man/man1/{program}.1.gz"
                    if not os.path.exists(page):  # a dpkg configured to leave out manuals
                        print(f"note: dpkg did not install {page}")
                        continue
                    found = run(["man", "-w", program], env=env).stdout.decode().strip()
                    self.assertEqual(found, page, f"man {program}")
                if WITH_ONDIVAR:
                    env.update(driver_env(os.path.join(tmp, "plugins"), bool(help_pages())))
                    result = run(["ondivar"], env=env, cwd=tmp, stdin=subprocess.DEVNULL, timeout=120)
                    if help_pages():
                        check_help_run(self, result, f"/usr/{HELP_BOOK}")
                    else:
                        check_started(self, result)
                        print(f"note: {NO_BOOK}")
                else:
                    print(f"note: {NOT_BUILT}")
        finally:
            self.dpkg("-r", "ondivar")
        self.assertFalse(os.path.exists("/usr/bin/wavrec"))
        self.assertNotEqual(run(["dpkg-query", "-W", "-f=${db:Status-Status}", "ondivar"]).stdout,
                            b"installed")


def main():
    if sys.argv[1:] == ["--stage"]:
        stage()
        return 0
    program = unittest.main(exit=False, argv=sys.argv)
    result = program.result
    if not result.wasSuccessful():
        return 1
    # A group all of whose checks were skipped shows as skipped.
    return 77 if result.testsRun and len(result.skipped) == result.testsRun else 0


if __name__ == "__main__":
    sys.exit(main())
