#pragma once
// The line under the panel that says in words what the window is doing, and the events
// a screen reader is told as they happen. The recording panel decides which state it is
// in; the words are made here and handed to the view, which only shows them. Texts are
// formatted into buffers held for the window's life, so that refreshing the line every
// second of a take allocates nothing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ondivar/core/form_view.h"

namespace ondivar {

// Disk time left under which a take's line turns to a warning (and is said once).
inline constexpr std::uint64_t kLowDiskSeconds = 5 * 60;

class StatusLine {
public:
    explicit StatusLine(FormView& view) : view_(view) {}

    // The state's words; `warning` shows them in warning colours. printf-style.
    void show(bool warning, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // A further field shown beside the state (a readout another part of the logic keeps
    // up to date), until it is changed; empty removes it. It survives state changes.
    void set_extra(std::string_view text);

    std::string_view text() const { return {text_.data(), text_length_}; }
    std::string_view extra() const { return {extra_.data(), extra_length_}; }
    bool warning() const { return warning_; }

    // Tells a screen reader `text` now, as an event; printf-style.
    void announce(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    void render();

    FormView& view_;
    std::array<char, 1024> text_{};
    std::size_t text_length_ = 0;
    std::array<char, 256> extra_{};
    std::size_t extra_length_ = 0;
    bool warning_ = false;
    std::array<char, 1024> said_{};
};

// Words for amounts, as the status line uses them.
// A sample level of 16-bit full scale (0..32767) in dBFS with one decimal: "-30.3 dBFS";
// level 0 is "any signal". `out` holds at least 32 characters.
void level_dbfs_text(int level, char* out, std::size_t size);
// A file size: "862 kB", "1.2 MB", "3.41 GB" (powers of 1000).
void size_text(std::uint64_t bytes, char* out, std::size_t size);
// Seconds as M:SS, minutes not limited: "0:05", "62:10".
void duration_text(std::uint64_t seconds, char* out, std::size_t size);
// A time left: "3 h 12 min", "42 min", "less than a minute".
void time_left_text(std::uint64_t seconds, char* out, std::size_t size);

// The level of a meter's LED position (the lowest value that lights it) in dBFS, as a
// screen reader reads a meter: "-6.6 dBFS", "below -30.1 dBFS" for none lit.
void meter_dbfs_text(int position, int max, char* out, std::size_t size);
// The value (of 32767) from which the LED at `position` (1..max) lights.
int meter_threshold(int position, int max);

}  // namespace ondivar
