// A control device with the lines of a small card: capture Mic, Line and CD, playback
// Master. Its values live in a state file, so every process that opens it sees one
// mixer, and a write by any process raises value events in the others, as a kernel
// driver would.
//
//   ctl.NAME { type ondivar_mixer state "/abs/mixer.state" }
#include <alsa/asoundlib.h>
#include <alsa/control_external.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// One control of the mixer: is_switch selects the boolean type and the range 0 to 1 instead of 0
// to kVolumeMax, and count is how many values it holds, at most the two slots in Values.
struct ElementKind {
    const char* name;
    bool is_switch;
    unsigned count;
};

// The position in this table is the key used throughout, and the ALSA numid is that position plus
// one: "Mic Capture Volume" has key 2 and numid 3. Reordering changes the numids, but state files
// still load because they go by name.
constexpr ElementKind kElements[] = {
    {"Master Playback Volume", false, 2}, {"Master Playback Switch", true, 1},
    {"Mic Capture Volume", false, 2},     {"Mic Capture Switch", true, 1},
    {"Line Capture Volume", false, 2},    {"Line Capture Switch", true, 1},
    {"CD Capture Volume", false, 2},      {"CD Capture Switch", true, 1},
};
constexpr unsigned kCount = sizeof kElements / sizeof kElements[0];
constexpr long kVolumeMax = 100;
constexpr long kVolumeDefault = 75;

using Values = std::array<std::array<long, 2>, kCount>;

// Volumes start at 75 and switches on. Both slots are filled even for elements with one value, so
// whole-array comparisons see equal second slots.
Values defaults() {
    Values v{};
    for (unsigned k = 0; k < kCount; ++k) v[k].fill(kElements[k].is_switch ? 1 : kVolumeDefault);
    return v;
}

// Keeps a value in the element's range: 150 becomes 100 for a volume, 5 becomes 1 for a switch,
// and negative values become 0.
long clamp(unsigned key, long value) {
    const long max = kElements[key].is_switch ? 1 : kVolumeMax;
    return value < 0 ? 0 : value > max ? max : value;
}

// The state file: one line per element, "<name> <value> [<value>]". Missing or damaged
// lines keep their defaults.
Values parse_state(const std::string& text) {
    Values v = defaults();
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        for (unsigned k = 0; k < kCount; ++k) {
            const std::string name = kElements[k].name;
            // The space is part of the match, so a name counts only when it is complete.
            if (line.compare(0, name.size() + 1, name + " ") != 0) continue;
            std::istringstream values(line.substr(name.size() + 1));
            long a = 0;
            if (!(values >> a)) break;
            // The second slot starts as a copy of the first, so a volume line with the single
            // value 40 gives 40 on both channels, and a switch mirrors its one value.
            long b = a;
            if (kElements[k].count > 1) values >> b;
            v[k] = {clamp(k, a), clamp(k, b)};
        }
    }
    return v;
}

std::string format_state(const Values& v) {
    std::string out;
    for (unsigned k = 0; k < kCount; ++k) {
        out += kElements[k].name;
        for (unsigned c = 0; c < kElements[k].count; ++c) out += " " + std::to_string(v[k][c]);
        out += "\n";
    }
    return out;
}

// The state behind one open control handle. It is allocated by the plugin entry point, reached
// through private_data and freed by mixer_close. The state file holds the real values, and load()
// reads it afresh on each call; seen is kept only to work out which elements need an event.
struct TestMixer {
    snd_ctl_ext_t ext{};
    std::string state_path;
    int inotify_fd = -1;
    Values seen{};  // what the events reported so far
    std::deque<unsigned> events;

    ~TestMixer() {
        if (inotify_fd >= 0) close(inotify_fd);
    }

    Values load() const {
        std::ifstream in(state_path);
        if (!in) return defaults();
        std::stringstream text;
        text << in.rdbuf();
        return parse_state(text.str());
    }

    // Read, change and replace the file under a lock, so writes from several processes
    // do not undo each other. The rename makes readers see the old or the new file whole.
    int update(unsigned key, const long* value, bool& changed) {
        // The lock is a separate file because save() replaces the state file by rename: a lock on
        // the state file itself would stay with the old inode, and the next writer would lock a
        // different one.
        const std::string lock_path = state_path + ".lock";
        const int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock < 0) return -errno;
        flock(lock, LOCK_EX);
        Values v = load();
        changed = false;
        for (unsigned c = 0; c < kElements[key].count; ++c) {
            const long n = clamp(key, value[c]);
            // Compared after clamping, so writing 150 to a volume already at 100 is no change: the
            // file is not replaced and other processes get no event.
            changed = changed || v[key][c] != n;
            v[key][c] = n;
        }
        int err = 0;
        if (changed) err = save(v);
        // Closing the descriptor releases the lock, so it has to come after save().
        close(lock);
        return err;
    }

    int save(const Values& v) const {
        // The temporary file sits beside the state file, since rename cannot cross file systems;
        // the process id keeps writers in different processes from sharing one.
        const std::string tmp = state_path + ".tmp" + std::to_string(getpid());
        {
            // The inner scope closes the stream before the rename.
            std::ofstream out(tmp, std::ios::trunc);
            out << format_state(v);
            if (!out.flush()) return -EIO;
        }
        return std::rename(tmp.c_str(), state_path.c_str()) < 0 ? -errno : 0;
    }

    // Drains the change notifications and queues an event for each element whose
    // values differ from what was last reported.
    void refresh() {
        alignas(inotify_event) char buf[4096];
        // The descriptor is non-blocking, so the loop ends once the queue is empty. The
        // notifications' contents are ignored, because comparing values also covers several
        // changes at once and notifications about other files in the directory.
        while (read(inotify_fd, buf, sizeof buf) > 0) {
        }
        const Values now = load();
        for (unsigned k = 0; k < kCount; ++k) {
            if (now[k] == seen[k]) continue;
            if (ext.subscribed) events.push_back(k);
        }
        // Updated even while nobody is subscribed, so old changes are not reported later.
        seen = now;
    }
};

TestMixer* self(snd_ctl_ext_t* ext) { return static_cast<TestMixer*>(ext->private_data); }

void mixer_close(snd_ctl_ext_t* ext) { delete self(ext); }

int mixer_elem_count(snd_ctl_ext_t*) { return int(kCount); }

int mixer_elem_list(snd_ctl_ext_t*, unsigned int offset, snd_ctl_elem_id_t* id) {
    if (offset >= kCount) return -EINVAL;
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, kElements[offset].name);
    return 0;
}

// Looks up by numid when it is in range, else by name with index 0. Numid 0 means unset in ALSA,
// so such an id goes straight to the name.
snd_ctl_ext_key_t mixer_find_elem(snd_ctl_ext_t*, const snd_ctl_elem_id_t* id) {
    const unsigned numid = snd_ctl_elem_id_get_numid(id);
    if (numid > 0 && numid <= kCount) return numid - 1;
    const char* name = snd_ctl_elem_id_get_name(id);
    for (unsigned k = 0; k < kCount; ++k)
        if (std::strcmp(name, kElements[k].name) == 0 && snd_ctl_elem_id_get_index(id) == 0) return k;
    return SND_CTL_EXT_KEY_NOT_FOUND;
}

int mixer_get_attribute(snd_ctl_ext_t*, snd_ctl_ext_key_t key, int* type, unsigned int* acc,
                        unsigned int* count) {
    if (key >= kCount) return -EINVAL;
    *type = kElements[key].is_switch ? SND_CTL_ELEM_TYPE_BOOLEAN : SND_CTL_ELEM_TYPE_INTEGER;
    *acc = SND_CTL_EXT_ACCESS_READWRITE;
    *count = kElements[key].count;
    return 0;
}

int mixer_get_integer_info(snd_ctl_ext_t*, snd_ctl_ext_key_t key, long* imin, long* imax, long* istep) {
    if (key >= kCount) return -EINVAL;
    *imin = 0;
    *imax = kElements[key].is_switch ? 1 : kVolumeMax;
    *istep = 1;
    return 0;
}

// Goes to the file each time, so a value written by another process is visible at once, without
// waiting for an event.
int mixer_read_integer(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value) {
    if (key >= kCount) return -EINVAL;
    const Values v = self(ext)->load();
    for (unsigned c = 0; c < kElements[key].count; ++c) value[c] = v[key][c];
    return 0;
}

int mixer_write_integer(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value) {
    if (key >= kCount) return -EINVAL;
    bool changed = false;
    const int err = self(ext)->update(unsigned(key), value, changed);
    // ALSA expects 1 for a write that changed the value and 0 for one that did not.
    return err < 0 ? err : changed ? 1 : 0;
}

void mixer_subscribe_events(snd_ctl_ext_t* ext, int subscribe) {
    TestMixer& m = *self(ext);
    if (!subscribe) m.events.clear();
    // Takes the present values as the baseline, so a new subscriber hears only of later changes.
    m.seen = m.load();
}

int mixer_read_event(snd_ctl_ext_t* ext, snd_ctl_elem_id_t* id, unsigned int* event_mask) {
    TestMixer& m = *self(ext);
    // Queued events are handed out first, one per call; the file is compared again only when the
    // queue is empty, and -EAGAIN tells ALSA that nothing is pending.
    if (m.events.empty()) m.refresh();
    if (m.events.empty()) return -EAGAIN;
    const unsigned key = m.events.front();
    m.events.pop_front();
    snd_ctl_elem_id_clear(id);
    snd_ctl_elem_id_set_numid(id, key + 1);
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, kElements[key].name);
    *event_mask = SND_CTL_EVENT_MASK_VALUE;
    return 1;
}

// The descriptor also wakes for the lock and temporary files in the same directory. Refreshing
// first means POLLIN is reported only when an element's event is really queued.
int mixer_poll_revents(snd_ctl_ext_t* ext, struct pollfd*, unsigned int, unsigned short* revents) {
    TestMixer& m = *self(ext);
    m.refresh();
    *revents = m.events.empty() ? 0 : POLLIN;
    return 0;
}

// Only the integer read and write callbacks are set, which is enough because mixer_get_attribute
// reports no types but boolean and integer.
const snd_ctl_ext_callback_t kCallbacks = [] {
    snd_ctl_ext_callback_t c{};
    c.close = mixer_close;
    c.elem_count = mixer_elem_count;
    c.elem_list = mixer_elem_list;
    c.find_elem = mixer_find_elem;
    c.get_attribute = mixer_get_attribute;
    c.get_integer_info = mixer_get_integer_info;
    c.read_integer = mixer_read_integer;
    c.write_integer = mixer_write_integer;
    c.subscribe_events = mixer_subscribe_events;
    c.read_event = mixer_read_event;
    c.poll_revents = mixer_poll_revents;
    return c;
}();

// The card information fields are fixed-size arrays; snprintf cuts a long text to fit and still
// terminates it.
void copy_name(char* dst, std::size_t size, const char* src) { std::snprintf(dst, size, "%s", src); }

}  // namespace

extern "C" {

// Opens the control in a fixed order: read the fields, make sure the state file exists, watch its
// directory, take the baseline values, then register with ALSA. Once registration succeeds the
// handle owns the TestMixer; each earlier failure deletes it here.
SND_CTL_PLUGIN_DEFINE_FUNC(ondivar_mixer) {
    (void)root;
    std::string state;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(n, &id) < 0) continue;
        const std::string key = id;
        if (key == "comment" || key == "type" || key == "hint") continue;
        const char* v = nullptr;
        if (key == "state" && snd_config_get_string(n, &v) >= 0) {
            state = v;
            continue;
        }
        // Reached for an unknown field and also for a state field that is not a string.
        SNDERR("ondivar_mixer: unknown or bad field %s", id);
        return -EINVAL;
    }
    if (state.empty()) {
        SNDERR("ondivar_mixer: no state file");
        return -EINVAL;
    }

    auto* m = new TestMixer;
    m->state_path = state;
    if (access(state.c_str(), F_OK) != 0) {
        const int err = m->save(defaults());
        if (err < 0) {
            SNDERR("ondivar_mixer: cannot create %s", state.c_str());
            delete m;
            return err;
        }
    }
    const std::size_t slash = state.find_last_of('/');
    // The directory is watched, not the file, because each save puts a new inode in its place.
    // "/tmp/m.state" gives "/tmp", "m.state" gives "." and "/m.state" gives "/".
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : state.substr(0, slash);
    m->inotify_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m->inotify_fd < 0 || inotify_add_watch(m->inotify_fd, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        const int err = -errno;
        delete m;
        return err;
    }
    // Loaded after the watch is in place: a write that lands between the two is already in the
    // baseline, and a later one raises a notification.
    m->seen = m->load();

    m->ext.version = SND_CTL_EXT_VERSION;
    m->ext.card_idx = 0;
    copy_name(m->ext.id, sizeof m->ext.id, "OndivarTest");
    copy_name(m->ext.driver, sizeof m->ext.driver, "ondivar_mixer");
    copy_name(m->ext.name, sizeof m->ext.name, "Ondivar Test Mixer");
    copy_name(m->ext.longname, sizeof m->ext.longname, "Ondivar test mixer (state file)");
    copy_name(m->ext.mixername, sizeof m->ext.mixername, "Ondivar Test Mixer");
    m->ext.poll_fd = m->inotify_fd;
    m->ext.callback = &kCallbacks;
    m->ext.private_data = m;
    const int err = snd_ctl_ext_create(&m->ext, name, mode);
    if (err < 0) {
        delete m;
        return err;
    }
    *handlep = m->ext.handle;
    return 0;
}

SND_CTL_PLUGIN_SYMBOL(ondivar_mixer)

}  // extern "C"
