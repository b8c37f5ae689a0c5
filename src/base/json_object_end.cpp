#include "base/json_object_end.h"

namespace base {

JsonObjectEnd::State JsonObjectEnd::feed(std::string_view piece) {
  for (char c : piece) {
    if (state_ != State::NeedMore) break;
    ++length_;
    step(c);
  }
  return state_;
}

void JsonObjectEnd::step(char c) {
  if (depth_ == 0) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') return;
    if (c == '{') {
      depth_ = 1;
    } else {
      state_ = State::NotAnObject;
    }
    return;
  }
  if (inString_) {
    if (escaped_) {
      escaped_ = false;
    } else if (c == '\\') {
      escaped_ = true;
    } else if (c == '"') {
      inString_ = false;
    }
    return;
  }
  if (c == '"') {
    inString_ = true;
  } else if (c == '{' || c == '[') {
    ++depth_;
  } else if (c == '}' || c == ']') {
    if (--depth_ == 0) state_ = State::Complete;
  }
}

}  // namespace base
