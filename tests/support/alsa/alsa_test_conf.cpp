/*
 * Builds the text of an ALSA configuration from an AlsaTestConf, writes it to a file and points
 * this process's alsa-lib at it. conf_text assembles the text, write_conf stores it, and use_conf,
 * called once the file exists, makes ALSA load it. The two plugin type definitions go into each
 * configuration, while the source and mixer devices appear only when the matching field is set.
 */
#include "tests/support/alsa/alsa_test_conf.h"

#include <alsa/asoundlib.h>
#include <stdlib.h>

#include <fstream>
#include <stdexcept>

namespace test_support::alsa {

namespace {

// ALSA strings are double-quoted; our paths never hold quotes, but say so loudly if one does.
std::string quoted(const std::string& s) {
    // Inside a quoted ALSA string a double quote would end the value early and a backslash would
    // start an escape, so either one is refused here rather than escaped.
    if (s.find_first_of("\"\\") != std::string::npos)
        throw std::runtime_error("ALSA test configuration: unusable path " + s);
    return "\"" + s + "\"";
}

}  // namespace

std::string paced_plugin_path() { return ONDIVAR_PACED_PLUGIN; }
std::string mixer_plugin_path() { return ONDIVAR_MIXER_PLUGIN; }

std::string conf_text(const AlsaTestConf& conf) {
    std::string out = "# Written for a test; see tests/support/alsa/README.md.\n";
    out += "pcm_type.ondivar_paced { lib " + quoted(paced_plugin_path()) + " }\n";
    out += "ctl_type.ondivar_mixer { lib " + quoted(mixer_plugin_path()) + " }\n";
    if (conf.source) {
        const RawSource& s = *conf.source;
        // Made absolute because the process that loads the configuration may have another working
        // directory than the one that wrote it.
        const std::string file = quoted(std::filesystem::absolute(s.file).string());
        out += "pcm.testsrc_file {\n"
               "  type file\n"
               "  slave.pcm \"null\"\n"
               "  file \"/dev/null\"\n"
               "  infile " + file + "\n"
               "  format \"raw\"\n"
               "  hint { show on description \"Test source (file)\" }\n"
               "}\n";
        // Reads the same raw file as testsrc_file, but only this device is told the channels, rate
        // and loop setting; the file plugin above gets just the format.
        out += "pcm.testsrc_paced {\n"
               "  type ondivar_paced\n"
               "  file " + file + "\n"
               "  format " + quoted(s.format) + "\n"
               "  channels " + std::to_string(s.channels) + "\n"
               "  rate " + std::to_string(s.rate) + "\n"
               "  loop " + (s.loop ? "true" : "false") + "\n"
               "  hint { show on description \"Test source (paced)\" }\n"
               "}\n";
    }
    if (!conf.mixer_state.empty()) {
        out += "ctl.testmixer {\n"
               "  type ondivar_mixer\n"
               "  state " + quoted(std::filesystem::absolute(conf.mixer_state).string()) + "\n"
               "}\n";
    }
    return out;
}

void write_conf(const std::filesystem::path& path, const AlsaTestConf& conf) {
    // The text is built before the file is opened, so a path that quoted() refuses throws while an
    // existing configuration is still intact.
    const std::string text = conf_text(conf);
    std::ofstream out(path, std::ios::trunc);
    out << text;
    // Streams do not throw by default: a failed open or write only sets a state bit, and this one
    // check after the flush catches both.
    if (!out.flush()) throw std::runtime_error("cannot write ALSA test configuration " + path.string());
}

void use_conf(const std::filesystem::path& path) {
    const std::string value = "/usr/share/alsa/alsa.conf:" + std::filesystem::absolute(path).string();
    setenv("ALSA_CONFIG_PATH", value.c_str(), 1);
    snd_config_update_free_global();
}

}  // namespace test_support::alsa
