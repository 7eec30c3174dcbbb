#pragma once
// The one-character activity indicator: "-", "\", "|", "/" and round again.

namespace wavrec {

class Spinner {
public:
    char current() const { return steps_[index_]; }
    void advance() { index_ = (index_ + 1) % 4; }

private:
    static constexpr char steps_[4] = {'-', '\\', '|', '/'};
    int index_ = 0;
};

}  // namespace wavrec
