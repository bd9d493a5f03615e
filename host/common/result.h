// The outcome of an action of the hosts and tools that can fail: a value,
// or the one-line message that the program prints before it stops.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace host {

// What went wrong, said in one line.
struct Error {
    std::string message;
};

template <class T> class Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Error error) : error_(std::move(error.message)) {}
    static Result failure(std::string message) { return Error{std::move(message)}; }

    bool ok() const { return value_.has_value(); }
    const T& value() const { return *value_; }
    T& value() { return *value_; }
    const std::string& error() const { return error_; }

private:
    std::optional<T> value_;
    std::string error_;
};

// An action that yields nothing: empty error means it worked.
struct Status {
    std::string error;
    bool ok() const { return error.empty(); }
};

} // namespace host
