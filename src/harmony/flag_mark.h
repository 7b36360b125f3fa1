#pragma once
// Sets a flag for as long as it lives and clears it when it goes, also on an early return:
// the marks of work under way (a progression or a composition being laid out).

namespace harmony {

class FlagMark {
public:
    explicit FlagMark(bool &flag) : flag_(flag) { flag_ = true; }
    ~FlagMark() { flag_ = false; }
    FlagMark(const FlagMark &) = delete;
    FlagMark &operator=(const FlagMark &) = delete;

private:
    bool &flag_;
};

} // namespace harmony
