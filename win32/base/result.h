// result.h - what a reader gives back: the value it read, or why it could
// not, as a value the caller must look at (no exceptions, no out-parameter
// left half set).
//
//     Result<Image> r = ReadImage(bytes, size);
//     if (!r)
//         return Refuse(path, r.why());
//     Use(*r);
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace w32 {

// Why something failed: a short clause that fits into a sentence, such as
// "biPlanes is 3".
struct Error {
    std::string why;
};

inline Error Fail(std::string why)
{
    return Error{std::move(why)};
}

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error e) : v_(std::move(e)) {}

    explicit operator bool() const { return v_.index() == 0; }
    T &operator*() { return std::get<0>(v_); }
    const T &operator*() const { return std::get<0>(v_); }
    T *operator->() { return &std::get<0>(v_); }
    const T *operator->() const { return &std::get<0>(v_); }
    const std::string &why() const { return std::get<1>(v_).why; }

private:
    std::variant<T, Error> v_;
};

// A step that gives nothing back but may fail.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error e) : why_(std::move(e.why)), failed_(true) {}

    explicit operator bool() const { return !failed_; }
    const std::string &why() const { return why_; }

private:
    std::string why_;
    bool failed_ = false;
};

}  // namespace w32
