/*
 * Compares the complete usage text with a literal copy, so that any change to an option, a default
 * or a line break has to be made here as well. The path and version given to usage_text must
 * appear in the command line at the top and in the project line near the end.
 */
#include "wavrec/usage.h"

#include <gtest/gtest.h>

namespace {

TEST(Usage, IsTheExactTextWithTheProgramPathAndVersion) {
    // The adjacent literals join into one string, so a line without its \n would run into the
    // next.
    const char* expected =
        "Usage:\n"
        "/opt/bin/wavrec -f filename [-(m,s)] [-(8|16|24|float)] [-bwf] [-l] [-loudness]\n"
        "     [-d device] [-r samplerate] [-n]\n"
        "     (-t seconds | -i milliseconds | -u minutes)\n"
        "-m = mono, -s = stereo (default), -8 = 8 bit, -16 = 16 bit (default)\n"
        "-24 = 24 bit, -float = 32 bit float, samplerate 1 to 192000\n"
        "-bwf = Broadcast WAV (RF64 beyond 4 GB); a filename ending\n"
        "in .flac gives a FLAC file.\n"
        "-l = also write the take's markers to a label file (filename.txt)\n"
        "-loudness = tell a WAV take's loudness at its end (Broadcast WAV\n"
        "and FLAC takes always carry and tell it)\n"
        "default samplerate = 44100\n"
        "device = number of wave record device to use, default 0,\n"
        "10 = wavemapper.\n"
        "Time can be given in seconds, milliseconds or minutes,\n"
        "maximum is about 470 houres.\n"
        "Don't forget to activate the desired input channel using\n"
        "your soundcard's mixer!\n"
        "Ctrl-C stops the recording like any key and leaves\n"
        "a complete wave file.\n"
        "Program will run in a terminal, and from a script without one.\n"
        "\n"
        "Free software under the GNU GPL, version 3 or later; no warranty.\n"
        "wavrec 2.3.4 of the Ondivar project\n"
        "Report problems to the Ondivar project's maintainers.\n"
        "\n";
    // Fixed arguments keep the result independent of where the program is installed.
    EXPECT_EQ(wavrec::usage_text("/opt/bin/wavrec", "2.3.4"), expected);
}

}  // namespace
