// Writes an ALSA test configuration for scripts: the same text the C++ tests use.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "tests/support/alsa/alsa_test_conf.h"

namespace {

// Exit status 2 means a bad command line; main returns 1 when the configuration could not be
// written.
int usage() {
    std::cerr << "usage: alsa_test_conf --out FILE [--infile RAW [--format S16_LE] [--channels 2]"
                 " [--rate 44100] [--no-loop]] [--mixer-state FILE]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    namespace ta = test_support::alsa;
    std::string out;
    ta::AlsaTestConf conf;
    ta::RawSource source;
    bool have_source = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        // The only option without a value, so it is tested before has_value; otherwise a trailing
        // --no-loop would be rejected.
        if (arg == "--no-loop") {
            source.loop = false;
        } else if (!has_value) {
            return usage();
        } else if (arg == "--out") {
            out = argv[++i];
        } else if (arg == "--infile") {
            source.file = argv[++i];
            have_source = true;
        } else if (arg == "--format") {
            source.format = argv[++i];
        } else if (arg == "--channels") {
            // Text that does not start with a number makes strtoul return 0, which the check after
            // the loop turns into the usage message.
            source.channels = unsigned(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--rate") {
            source.rate = unsigned(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--mixer-state") {
            conf.mixer_state = argv[++i];
        } else {
            return usage();
        }
    }
    if (out.empty() || source.channels == 0 || source.rate == 0) return usage();
    // Copied only after the loop, so --format, --rate and the others may stand before or after
    // --infile. Without --infile they are accepted but have no effect, and no source device is
    // written.
    if (have_source) conf.source = source;
    try {
        ta::write_conf(out, conf);
    } catch (const std::exception& e) {
        std::cerr << "alsa_test_conf: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
