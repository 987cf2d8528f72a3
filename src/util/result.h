// Errors as values: every operation that can fail returns a Result<T> (or
// Result<void>) carrying either its value or an Error with a message text.
// Callers print the message after their own text and never parse it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace util {

// What kind of failure an Error is. Most code only needs the message; the
// connection layer and its pool need to tell a few kinds apart.
enum class ErrorKind {
    Plain,          // any failure described by its message alone
    Server,         // an error packet sent by the MySQL server
    BadConnection,  // the connection is unusable and the command was not sent
    Canceled,       // the caller cancelled the work in progress
    Timeout,        // a deadline passed
};

struct Error {
    std::string Message;
    ErrorKind Kind = ErrorKind::Plain;
    // Set for ErrorKind::Server: the server's error number.
    std::uint16_t ServerNumber = 0;

    Error() = default;
    explicit Error(std::string text, ErrorKind k = ErrorKind::Plain) : Message(std::move(text)), Kind(k) {}
};

// A failure under a text that says what was being done: the text, then the
// cause's message with no blank between them (the fatal log line's form).
inline Error Failed(std::string_view text, const Error& cause) {
    Error failure(std::string(text) + cause.Message, cause.Kind);
    failure.ServerNumber = cause.ServerNumber;
    return failure;
}

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}      // NOLINT: implicit by design
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }

    const Error& error() const { return std::get<1>(v_); }
    Error&& takeError() { return std::get<1>(std::move(v_)); }

private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : err_(std::move(error)), failed_(true) {}  // NOLINT

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return err_; }
    Error&& takeError() { return std::move(err_); }

private:
    Error err_;
    bool failed_ = false;
};

using Status = Result<void>;

}  // namespace util
