#pragma once
// What happened during a take, each at the frame of the take where it happened: the
// start of the pre-recorded sound, the trigger, every hole the lost input left, and
// every step of the level control (channel and step in dB). The recorder keeps the
// position up to date and adds its own markers; the level control adds its steps. The
// list is sized when the take begins: adding allocates nothing. When it is full, its
// last entry counts the markers it could not keep, so that none goes missing unsaid.
//
// A take may write its markers to a label file beside it as they come (in whole lines,
// at each refresh of the take's file and when it ends), so that a take cut short still
// has them up to its last refresh. Everything runs on the owner's thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace audio {

enum class MarkerKind : std::uint8_t { PreRecordStart, Trigger, InputLost, AlcCut, AlcRise, NotKept };

struct Marker {
    std::uint64_t frame = 0;  // from the take's first frame
    MarkerKind kind = MarkerKind::Trigger;
    std::uint8_t channel = 0;  // AlcCut, AlcRise: 0 left, 1 right
    float step_db = 0;         // AlcCut, AlcRise
    std::uint64_t count = 0;   // InputLost: frames lost; NotKept: markers not kept
};

// The marker's text, as the label file and the Broadcast WAV labels say it, into
// `text` (always terminated); returns its length. Allocates nothing.
std::size_t MarkerText(const Marker& marker, std::uint32_t rate, char* text, std::size_t size);
std::string MarkerText(const Marker& marker, std::uint32_t rate);

// The label file of a take: "take.wav" -> "take.txt" (a name without an extension, or
// one that is .txt already, gets ".txt" added).
std::string LabelFileName(const std::string& take);

class TakeMarkers {
public:
    static constexpr std::size_t kDefaultCapacity = 8192;
    explicit TakeMarkers(std::size_t capacity = kDefaultCapacity) : capacity_(capacity < 2 ? 2 : capacity) {}
    ~TakeMarkers();
    TakeMarkers(const TakeMarkers&) = delete;
    TakeMarkers& operator=(const TakeMarkers&) = delete;

    // Whether takes write a label file; taken at Begin.
    void SetLabelFile(bool on) { label_file_ = on; }
    bool LabelFile() const { return label_file_; }

    // A take into `take` begins at `rate`: the list is emptied (and sized on first use)
    // and, when asked for, its label file created. Neither a list without memory nor a
    // label file that cannot be created stops the take: LabelError() says why.
    void Begin(const std::string& take, std::uint32_t rate);
    // The take has ended: the labels not written yet are written and the file closed.
    void End();
    bool Active() const { return active_; }

    // Frames of the take so far; markers added without a frame go there.
    std::uint64_t Position() const { return position_; }
    void SetPosition(std::uint64_t frames) { position_ = frames; }

    // Nothing happens outside a take.
    void Add(const Marker& marker);
    void AddAlcStep(int channel, std::uint16_t before, std::uint16_t after);

    std::span<const Marker> List() const { return {list_.get(), size_}; }
    std::uint32_t Rate() const { return rate_; }

    // Writes the labels added since the last write to the label file, if there is one.
    // Allocates nothing.
    void WriteLabels();
    // The label file could not be created or written ("what name: reason"), or the list
    // got no memory; empty otherwise. Cleared by Begin.
    const std::string& LabelError() const { return label_error_; }

private:
    std::size_t capacity_;
    std::unique_ptr<Marker[]> list_;
    std::size_t size_ = 0;
    std::size_t written_ = 0;  // labels in the label file
    std::uint64_t not_kept_written_ = 0;  // what the file's last label said of those not kept
    std::uint64_t position_ = 0;
    std::uint32_t rate_ = 0;
    bool active_ = false;
    bool label_file_ = false;
    int fd_ = -1;
    std::string label_name_;
    std::string label_error_;
};

}  // namespace audio
