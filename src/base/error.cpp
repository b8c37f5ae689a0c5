#include "base/error.h"

#include <cerrno>
#include <cstring>

namespace base {

Error Error::wrap(std::string_view prefix, Error cause) {
  Error wrapped(std::string(prefix) + cause.message_);
  wrapped.cause_ = std::make_shared<const Error>(std::move(cause));
  return wrapped;
}

const Error& Error::root() const {
  const Error* current = this;
  while (current->cause_) current = current->cause_.get();
  return *current;
}

bool Error::isNotFound() const { return systemCode() == ENOENT; }

Error systemError(std::string_view operation, std::string_view path, int errnoValue) {
  std::string text(operation);
  text += ' ';
  text += path;
  text += ": ";
  text += std::strerror(errnoValue);
  // Go spells ENOENT this way; callers and users know the wording.
  if (errnoValue == ENOENT) {
    text = std::string(operation) + " " + std::string(path) + ": no such file or directory";
  }
  return Error(std::move(text), errnoValue);
}

}  // namespace base
