#pragma once
// The buffers queued at a wave device, linked through their own headers so that
// queuing never allocates. Not locked: the device guards it. Every backend uses it.
#include "platform/sound.h"

namespace platform {

class HeaderQueue {
public:
    bool empty() const { return head_ == nullptr; }
    WaveHeader* front() const { return head_; }

    void push(WaveHeader* header) {
        header->next = nullptr;
        if (tail_) tail_->next = header; else head_ = header;
        tail_ = header;
    }

    WaveHeader* pop() {
        WaveHeader* header = head_;
        if (!header) return nullptr;
        head_ = header->next;
        if (!head_) tail_ = nullptr;
        header->next = nullptr;
        return header;
    }

private:
    WaveHeader* head_ = nullptr;
    WaveHeader* tail_ = nullptr;
};

}  // namespace platform
