/*
 * Looks up the libsndfile functions at run time and keeps them in one table for the whole process;
 * the outcome of the first attempt is kept too, so a failed load is not retried.
 */
#include "audio/sndfile_library.h"

#include <dlfcn.h>

namespace audio {

namespace {

struct Loaded {
    SndfileLibrary calls{};
    bool ok = false;
    std::string why;

    Loaded() {
        // The interface this was compiled against (its major version).
        void* lib = ::dlopen("libsndfile.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char* e = ::dlerror();
            why = e ? e : "libsndfile.so.1 cannot be loaded";
            return;
        }
        // The chain stops at the first missing symbol, so why names that one and the pointers
        // after it stay null.
        ok = Find(lib, "sf_open_virtual", calls.open_virtual) && Find(lib, "sf_command", calls.command) &&
             Find(lib, "sf_format_check", calls.format_check) && Find(lib, "sf_set_string", calls.set_string) &&
             Find(lib, "sf_write_raw", calls.write_raw) && Find(lib, "sf_write_int", calls.write_int) &&
             Find(lib, "sf_close", calls.close);
    }

    template <typename F>
    bool Find(void* lib, const char* name, F& call) {
        call = reinterpret_cast<F>(::dlsym(lib, name));
        if (!call) why = std::string("libsndfile.so.1 has no ") + name;
        return call != nullptr;
    }
};

}  // namespace

const SndfileLibrary* Sndfile(std::string* why) {
    // Initialization of a local static runs once, and threads arriving meanwhile wait for it.
    static const Loaded loaded;
    if (!loaded.ok && why) *why = loaded.why;
    return loaded.ok ? &loaded.calls : nullptr;
}

}  // namespace audio
