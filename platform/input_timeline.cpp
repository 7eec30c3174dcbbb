#include "platform/input_timeline.h"

#include <algorithm>

namespace platform {

std::uint64_t frames_in(std::chrono::steady_clock::duration elapsed, std::uint32_t rate) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    if (ns <= 0) return 0;
    return std::uint64_t(ns) / 1'000'000'000u * rate + std::uint64_t(ns) % 1'000'000'000u * rate / 1'000'000'000u;
}

void InputTimeline::start(Clock::time_point now, std::uint32_t rate, bool paced) {
    rate_ = rate ? rate : 1;
    paced_ = paced;
    cut_ = false;
    position_ = 0;
    lost_total_ = 0;
    loss_count_ = 0;
    mark_count_ = 0;
    mark_next_ = 0;
    mark(now);
}

bool InputTimeline::lost(std::uint64_t frames) {
    if (cut_) return false;
    if (frames == 0) return true;
    Loss* last = loss_count_ ? &losses_[loss_count_ - 1] : nullptr;
    if (last && last->position + last->frames == position_) {
        last->frames += frames;
    } else {
        // When the ring is full, the two oldest losses become one where the first
        // began: older moments are told less finely, the sum stays.
        if (loss_count_ == losses_.size()) {
            losses_[1].frames += losses_[0].frames;
            losses_[1].position = losses_[0].position;
            std::copy(losses_.begin() + 1, losses_.end(), losses_.begin());
            --loss_count_;
        }
        losses_[loss_count_++] = Loss{position_, frames};
    }
    position_ += frames;
    lost_total_ += frames;
    return true;
}

void InputTimeline::mark(Clock::time_point when, std::uint64_t pending) {
    // A paced device needs a mark now and then only: between marks the rate tells.
    if (paced_ && mark_count_ > 0) {
        const Mark& last = marks_[(mark_next_ + marks_.size() - 1) % marks_.size()];
        if (when - last.when < kMarkSpacing) return;
    }
    marks_[mark_next_] = Mark{when, position_ + pending};
    mark_next_ = (mark_next_ + 1) % marks_.size();
    mark_count_ = std::min(mark_count_ + 1, marks_.size());
}

std::uint64_t InputTimeline::position_at(Clock::time_point when) const {
    const std::size_t oldest = (mark_next_ + marks_.size() - mark_count_) % marks_.size();
    const Mark* before = nullptr;  // the last mark at or before the moment
    const Mark* after = nullptr;   // the first one after it
    for (std::size_t i = 0; i < mark_count_; ++i) {
        const Mark& m = marks_[(oldest + i) % marks_.size()];
        if (m.when <= when) before = &m;
        else if (!after) after = &m;
    }
    std::uint64_t position = 0;
    if (before) {
        position = before->position + (paced_ ? frames_in(when - before->when, rate_) : 0);
        if (after) position = std::min(position, after->position);
    } else if (after && paced_) {
        // Older than every mark kept: back from the oldest at the rate.
        const std::uint64_t back = frames_in(after->when - when, rate_);
        position = after->position > back ? after->position - back : 0;
    }
    return std::min(position, position_);
}

InputTimeline::Cut InputTimeline::cut_at(Clock::time_point when) {
    const std::uint64_t at = position_at(when);
    std::uint64_t lost_before = 0;
    for (std::size_t i = 0; i < loss_count_; ++i) {
        const Loss& l = losses_[i];
        if (at > l.position) lost_before += std::min(at - l.position, l.frames);
    }
    cut_ = true;
    return Cut{at - lost_before, lost_total_ - lost_before};
}

}  // namespace platform
