/*
 * Collects a take's markers in a list of fixed capacity and copies them as text lines to an
 * optional label file. Begin readies the list and opens the file, Add and AddAlcStep work in
 * memory alone, WriteLabels appends what lies between written_ and size_, and End writes the rest
 * and closes. The last slot is reserved for an entry counting the markers that found no room; it
 * reaches the file only in End. A label file that fails leaves its reason in label_error_ while
 * the list goes on filling.
 */
#include "audio/take_markers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <new>

#include "audio/lost_input.h"
#include "audio/wave_file.h"
#include "audio/write_all.h"

namespace audio {

namespace {

// One line of the label file, in the tab-separated form Audacity imports: start and end
// in seconds (the same: a point), then the text.
constexpr std::size_t kLabelLine = 160;

const char* ChannelName(int channel) { return channel == 0 ? "left" : "right"; }

}  // namespace

std::size_t MarkerText(const Marker& m, std::uint32_t rate, char* text, std::size_t size) {
    int n = 0;
    switch (m.kind) {
    case MarkerKind::PreRecordStart: n = std::snprintf(text, size, "Pre-record start"); break;
    case MarkerKind::Trigger: n = std::snprintf(text, size, "Trigger"); break;
    case MarkerKind::InputLost:
        n = std::snprintf(text, size, "Input lost: %" PRIu64 " ms", LostMilliseconds(m.count, rate));
        break;
    case MarkerKind::AlcCut:
    case MarkerKind::AlcRise:
        n = std::snprintf(text, size, "ALC %s %s %+.2f dB", m.kind == MarkerKind::AlcCut ? "cut" : "rise",
                          ChannelName(m.channel), static_cast<double>(m.step_db));
        break;
    case MarkerKind::NotKept:
        n = std::snprintf(text, size, "%" PRIu64 " more markers not kept", m.count);
        break;
    }
    if (n < 0) n = 0;
    // snprintf returns the length the full text needs, so a cut text is reported as size - 1, what
    // the buffer really holds. size must be at least 1.
    return static_cast<std::size_t>(n) < size ? static_cast<std::size_t>(n) : size - 1;
}

namespace {

std::size_t LabelLine(const Marker& m, std::uint32_t rate, char* line) {
    // Whole seconds first, then the remainder in microseconds, rounded down: frame 66150 at 44100
    // gives 1 and 22050 * 1000000 / 44100 = 500000, so "1.500000". The remainder is below a 32-bit
    // rate, so the product fits 64 bits.
    const std::uint64_t s = m.frame / rate, us = m.frame % rate * 1000000 / rate;
    const int head = std::snprintf(line, kLabelLine, "%" PRIu64 ".%06" PRIu64 "\t%" PRIu64 ".%06" PRIu64 "\t", s,
                                   us, s, us);
    std::size_t n = static_cast<std::size_t>(head);
    // One byte is held back for the newline, which replaces the terminator: callers must go by the
    // returned length.
    n += MarkerText(m, rate, line + n, kLabelLine - n - 1);
    line[n++] = '\n';
    return n;
}

}  // namespace

std::string MarkerText(const Marker& marker, std::uint32_t rate) {
    char text[96];
    return std::string(text, MarkerText(marker, rate, text, sizeof text));
}

std::string LabelFileName(const std::string& take) {
    const std::size_t slash = take.find_last_of('/');
    const std::size_t dot = take.find_last_of('.');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    // A dot in a folder name or leading the file name starts no extension: "a.b/take" becomes
    // "a.b/take.txt". A take already ending in .txt gets a second one, or opening the labels would
    // truncate the take itself.
    if (dot == std::string::npos || dot <= base || take.compare(dot, std::string::npos, ".txt") == 0)
        return take + ".txt";
    return take.substr(0, dot) + ".txt";
}

TakeMarkers::~TakeMarkers() {
    if (fd_ >= 0) ::close(fd_);
}

void TakeMarkers::Begin(const std::string& take, std::uint32_t rate) {
    // A take still running is ended first, so its pending labels go to its own file before the
    // counters are reset.
    End();
    label_error_.clear();
    if (!list_) list_.reset(new (std::nothrow) Marker[capacity_]);
    if (!list_) {
        label_error_ = "Not enough memory for the markers of the take";
        return;
    }
    size_ = 0;
    written_ = 0;
    position_ = 0;
    // LabelLine divides by the rate.
    rate_ = rate == 0 ? 1 : rate;
    // Set before the label file is tried, so markers are collected even when it cannot be opened.
    active_ = true;
    if (!label_file_ || take.empty()) return;
    label_name_ = LabelFileName(take);
    fd_ = ::open(label_name_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) label_error_ = WaveFileText("Cannot create label file", label_name_, errno);
}

void TakeMarkers::End() {
    if (!active_) return;
    WriteLabels();
    // The count of the markers not kept is final only now.
    if (fd_ >= 0 && size_ == capacity_ && written_ < size_) {
        char line[kLabelLine];
        if (int err = WriteAll(fd_, line, LabelLine(list_[size_ - 1], rate_, line)))
            label_error_ = WaveFileText("Error writing label file", label_name_, err);
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // The list is left as it is: List() still gives this take's markers until the next Begin.
    active_ = false;
}

void TakeMarkers::Add(const Marker& marker) {
    if (!active_) return;
    if (size_ + 1 < capacity_) {
        list_[size_++] = marker;
    } else if (size_ + 1 == capacity_) {
        // With capacity 4, three markers are kept, the fourth becomes this entry with count 1 at
        // its own frame, and a fifth raises the count to 2.
        list_[size_++] = Marker{marker.frame, MarkerKind::NotKept, 0, 0, 1};
    } else {
        ++list_[size_ - 1].count;
    }
}

void TakeMarkers::AddAlcStep(int channel, std::uint16_t before, std::uint16_t after) {
    if (!active_ || before == after) return;
    // Halving the level from 100 to 50 gives -6.02 dB. A step from or to zero has no finite ratio
    // and becomes plus or minus infinity; both zero was ruled out above.
    const double step = before == 0 ? HUGE_VAL : after == 0 ? -HUGE_VAL : 20 * std::log10(double(after) / before);
    Add(Marker{position_, after < before ? MarkerKind::AlcCut : MarkerKind::AlcRise,
               static_cast<std::uint8_t>(channel), static_cast<float>(step), 0});
}

void TakeMarkers::WriteLabels() {
    if (fd_ < 0) return;
    // The entry that counts what was not kept is written at the end, with its count.
    const std::size_t ready = size_ == capacity_ ? size_ - 1 : size_;
    // written_ moves on only after a line was written without error.
    for (; written_ < ready; ++written_) {
        char line[kLabelLine];
        if (int err = WriteAll(fd_, line, LabelLine(list_[written_], rate_, line))) {
            label_error_ = WaveFileText("Error writing label file", label_name_, err);
            ::close(fd_);
            // Later calls now return at once, which also keeps the first error's text.
            fd_ = -1;
            return;
        }
    }
}

}  // namespace audio
