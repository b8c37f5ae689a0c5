#pragma once
// Finds where the first JSON object of a byte stream ends, fed piece by
// piece, without parsing: braces are counted outside strings. Lets a reader
// of a stream socket know that a request or reply is whole whatever way the
// bytes were split, in one pass over the bytes.

#include <cstddef>
#include <string_view>

namespace base {

class JsonObjectEnd {
 public:
  enum class State { NeedMore, Complete, NotAnObject };

  // Feeds the next piece; once Complete or NotAnObject, further pieces change nothing.
  State feed(std::string_view piece);
  State state() const { return state_; }
  // Bytes of the stream up to and including the object's closing brace (when Complete).
  std::size_t length() const { return length_; }

 private:
  void step(char c);

  State state_ = State::NeedMore;
  std::size_t length_ = 0;
  std::size_t depth_ = 0;
  bool inString_ = false;
  bool escaped_ = false;
};

}  // namespace base
