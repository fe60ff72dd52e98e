#pragma once
// The program's one error type. A call that can fail for a reason the user
// or the caller must learn returns a Status (or an Expected<T>, a value or
// the Status of why there is none); a plain yes/no outcome stays a bool.
// The message-base library's numeric error codes are met only where it is
// bound (access/fenrix_binding): a Status keeps the code it was made from,
// for the few callers that act on it, next to the text.
#include <string>
#include <utility>
#include <variant>

namespace ruxo {

class Status {
public:
    // Success.
    Status() = default;
    static Status Ok() { return {}; }
    // A failure; `message` says what failed, for the user or a log.
    static Status Error(std::string message, int code = -1) {
        return Status(std::move(message), code == 0 ? -1 : code);
    }

    bool ok() const { return code_ == 0; }
    explicit operator bool() const { return ok(); }
    // 0 on success; the library's or the system's code when the failure
    // came from there, else -1.
    int code() const { return code_; }
    const std::string& message() const { return message_; }

private:
    Status(std::string message, int code) : code_(code), message_(std::move(message)) {}
    int code_ = 0;
    std::string message_;
};

// A value, or the Status of why there is none (never an ok Status).
template <typename T>
class Expected {
public:
    Expected(T value) : v_(std::move(value)) {}
    Expected(Status error) : v_(std::move(error)) {
        if (std::get<Status>(v_).ok()) v_ = Status::Error("no value");
    }

    bool ok() const { return std::holds_alternative<T>(v_); }
    explicit operator bool() const { return ok(); }
    // The value; only when ok().
    T& value() { return std::get<T>(v_); }
    const T& value() const { return std::get<T>(v_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    // Ok for a value, else why there is none.
    Status status() const { return ok() ? Status::Ok() : std::get<Status>(v_); }

private:
    std::variant<T, Status> v_;
};

}  // namespace ruxo
