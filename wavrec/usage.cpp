/*
 * Builds the usage text by appending fixed lines to one string, with the program name and the
 * version spliced in as given. main prints the result both for a help request and after a refused
 * command line.
 */
#include "wavrec/usage.h"

namespace wavrec {

std::string usage_text(std::string_view program, std::string_view version) {
    std::string t;
    t += "Usage:\n";
    // The literal that follows starts with a blank, which parts the name from the options.
    t += program;
    t += " -f filename [-(m,s)] [-(8|16|24|float)] [-bwf] [-l] [-loudness]\n";
    t += "     [-d device] [-r samplerate] [-n]\n";
    t += "     (-t seconds | -i milliseconds | -u minutes)\n";
    t += "-m = mono, -s = stereo (default), -8 = 8 bit, -16 = 16 bit (default)\n";
    // The limit is written out by hand, so a change of audio::kMaxSampleRate has to be repeated
    // here.
    t += "-24 = 24 bit, -float = 32 bit float, samplerate 1 to 192000\n";
    t += "-bwf = Broadcast WAV (RF64 beyond 4 GB); a filename ending\n";
    t += "in .flac gives a FLAC file.\n";
    t += "-l = also write the take's markers to a label file (filename.txt)\n";
    t += "-loudness = tell a WAV take's loudness at its end (Broadcast WAV\n";
    t += "and FLAC takes always carry and tell it)\n";
    // Repeats the initial value of Settings::sample_rate, and must change with it.
    t += "default samplerate = 44100\n";
    t += "device = number of wave record device to use, default 0,\n";
    t += "10 = wavemapper.\n";
    t += "Time can be given in seconds, milliseconds or minutes,\n";
    t += "maximum is about 470 houres.\n";
    t += "Don't forget to activate the desired input channel using\n";
    t += "your soundcard's mixer!\n";
    t += "Ctrl-C stops the recording like any key and leaves\n";
    t += "a complete wave file.\n";
    t += "Program will run in a terminal, and from a script without one.\n";
    t += "\n";
    t += "Free software under the GNU GPL, version 3 or later; no warranty.\n";
    t += "wavrec ";
    t += version;
    t += " of the Ondivar project\n";
    t += "Report problems to the Ondivar project's maintainers.\n";
    t += "\n";
    return t;
}

}  // namespace wavrec
