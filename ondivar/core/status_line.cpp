/*
 * Formats the state line and the announcements into fixed buffers and passes them to the view as
 * string views. The state and the extra field are each compared with what is held, and only a
 * change renders both together. The free functions below turn levels, sizes and times into the
 * words used in such texts.
 */
#include "ondivar/core/status_line.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace ondivar {

namespace {

// Returns the length really stored: vsnprintf reports what the whole text would need, so 1500
// characters in a 1024 buffer give 1023. `size` must be at least 1.
std::size_t vformat(char* out, std::size_t size, const char* format, va_list args) {
    const int n = std::vsnprintf(out, size, format, args);
    if (n < 0) {
        out[0] = '\0';
        return 0;
    }
    return std::min(static_cast<std::size_t>(n), size - 1);
}

}  // namespace

void StatusLine::show(bool warning, const char* format, ...) {
    std::array<char, 1024> next;
    va_list args;
    va_start(args, format);
    const std::size_t length = vformat(next.data(), next.size(), format, args);
    va_end(args);
    // An unchanged line is not shown again: a screen reader would hear it once more.
    if (warning == warning_ && std::string_view(next.data(), length) == text()) return;
    // The extra byte copies the terminating zero.
    std::memcpy(text_.data(), next.data(), length + 1);
    text_length_ = length;
    warning_ = warning;
    render();
}

void StatusLine::set_extra(std::string_view text) {
    const std::size_t length = std::min(text.size(), extra_.size() - 1);
    // Compared after cutting to 255 characters, so an overlong text set twice is shown once.
    if (std::string_view(text.data(), length) == extra()) return;
    std::memcpy(extra_.data(), text.data(), length);
    extra_[length] = '\0';
    extra_length_ = length;
    render();
}

void StatusLine::render() { view_.set_status(text(), extra(), warning_); }

void StatusLine::announce(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::size_t length = vformat(said_.data(), said_.size(), format, args);
    va_end(args);
    // No comparison here: the same event is announced each time it happens.
    view_.announce({said_.data(), length});
}

void level_dbfs_text(int level, char* out, std::size_t size) {
    // The logarithm of 0 has no finite value. For comparison, level 1000 gives -30.3 dBFS.
    if (level <= 0) {
        std::snprintf(out, size, "any signal");
        return;
    }
    std::snprintf(out, size, "%.1f dBFS", 20.0 * std::log10(level / 32767.0));
}

void size_text(std::uint64_t bytes, char* out, std::size_t size) {
    if (bytes < 1000) {
        std::snprintf(out, size, "%llu bytes", static_cast<unsigned long long>(bytes));
    } else if (bytes < 1000 * 1000) {
        // Whole kilobytes, rounded down: 1999 bytes read "1 kB".
        std::snprintf(out, size, "%llu kB", static_cast<unsigned long long>(bytes / 1000));
    } else if (bytes < 1000ull * 1000 * 1000) {
        std::snprintf(out, size, "%.1f MB", bytes / 1e6);
    } else {
        std::snprintf(out, size, "%.2f GB", bytes / 1e9);
    }
}

void duration_text(std::uint64_t seconds, char* out, std::size_t size) {
    std::snprintf(out, size, "%llu:%02u", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned>(seconds % 60));
}

void time_left_text(std::uint64_t seconds, char* out, std::size_t size) {
    // Rounded down to whole minutes: 11520 seconds are 192 minutes, "3 h 12 min", and 59 seconds
    // are "less than a minute".
    const std::uint64_t minutes = seconds / 60;
    if (minutes == 0)
        std::snprintf(out, size, "less than a minute");
    else if (minutes < 60)
        std::snprintf(out, size, "%llu min", static_cast<unsigned long long>(minutes));
    else
        std::snprintf(out, size, "%llu h %02u min", static_cast<unsigned long long>(minutes / 60),
                      static_cast<unsigned>(minutes % 60));
}

int meter_threshold(int position, int max) {
    // The meter lights LED n from n - 1/2 of its steps on (nint of value / 32767 * max).
    return static_cast<int>(std::ceil((position - 0.5) * 32767.0 / max));
}

void meter_dbfs_text(int position, int max, char* out, std::size_t size) {
    if (position <= 0) {
        std::snprintf(out, size, "below %.1f dBFS", 20.0 * std::log10(meter_threshold(1, max) / 32767.0));
        return;
    }
    // A position above `max` reads as the top LED.
    std::snprintf(out, size, "%.1f dBFS", 20.0 * std::log10(meter_threshold(std::min(position, max), max) / 32767.0));
}

}  // namespace ondivar
