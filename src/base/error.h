#pragma once
// Errors as values: a full message plus the error it wraps, if any.
// Callers recognise outcomes by markers inside the message text, so the
// message is always the complete text (prefix followed by the cause's text).

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace base {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message, int systemCode = 0)
      : message_(std::move(message)), systemCode_(systemCode) {}

  // The message becomes prefix + cause.message(); the cause stays reachable.
  static Error wrap(std::string_view prefix, Error cause);

  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_.get(); }
  // The innermost error of the chain (this one when nothing is wrapped).
  const Error& root() const;
  // errno of the system call that failed at the root, 0 when none.
  int systemCode() const { return root().systemCode_; }
  bool contains(std::string_view marker) const {
    return message_.find(marker) != std::string::npos;
  }
  bool isNotFound() const;

 private:
  std::string message_;
  int systemCode_ = 0;
  std::shared_ptr<const Error> cause_;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error(std::move(message)));
}

// Go's fmt.Errorf("prefix%w", cause): prefix is written with its own separator.
inline std::unexpected<Error> fail(std::string_view prefix, Error cause) {
  return std::unexpected(Error::wrap(prefix, std::move(cause)));
}

// An error for a failed system call on a path, worded like "open PATH: reason".
Error systemError(std::string_view operation, std::string_view path, int errnoValue);

}  // namespace base
