#include "service/log_relay.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace {

// One follower: a relay thread writing into a socket pair, read line by line.
class Follower {
 public:
  explicit Follower(const std::string& logPath) {
    int pair[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ours_ = pair[0];
    relayEnd_ = pair[1];
    relay_ = std::thread([this, logPath] {
      service::relayLog(relayEnd_, logPath, service::RelayTiming{std::chrono::milliseconds(10), 300});
      ::shutdown(relayEnd_, SHUT_RDWR);
    });
  }
  ~Follower() {
    ::shutdown(ours_, SHUT_RDWR);
    relay_.join();
    ::close(ours_);
    ::close(relayEnd_);
  }

  // The next message; "" when the relay has ended, null when nothing came within `limit`.
  nlohmann::json next(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    for (;;) {
      if (std::size_t end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return nlohmann::json::parse(line);
      }
      pollfd waiting{ours_, POLLIN, 0};
      if (::poll(&waiting, 1, static_cast<int>(limit.count())) <= 0) return nullptr;
      char chunk[4096];
      ssize_t count = ::recv(ours_, chunk, sizeof(chunk), 0);
      if (count <= 0) return "";
      buffer_.append(chunk, static_cast<std::size_t>(count));
    }
  }

  // Skips messages up to and including `text`.
  bool skipPast(const std::string& text) {
    for (nlohmann::json message = next(); message.is_object(); message = next()) {
      if (message["message"] == text) return true;
    }
    return false;
  }

 private:
  int ours_ = -1;
  int relayEnd_ = -1;
  std::string buffer_;
  std::thread relay_;
};

void append(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::app) << text << std::flush;
}

// The relay starts at the end of the file: write a marker until one arrives,
// so the test knows the followers are in place, then line them up on "ready".
void synchronise(const std::string& path, std::initializer_list<Follower*> followers) {
  for (Follower* follower : followers) {
    bool arrived = false;
    for (int attempt = 0; attempt < 300 && !arrived; ++attempt) {
      append(path, "sync\n");
      nlohmann::json message = follower->next(std::chrono::milliseconds(20));
      if (!message.is_object()) continue;
      ASSERT_EQ(message["message"], "sync") << "a follower only gets what is written after it connected";
      arrived = true;
    }
    ASSERT_TRUE(arrived) << "the relay never delivered the marker";
  }
  append(path, "ready\n");
  for (Follower* follower : followers) ASSERT_TRUE(follower->skipPast("ready"));
}

TEST(LogRelayTest, SendsEachLineAndEachPieceAsItArrivesToEveryFollower) {
  testing_support::TempDir directory;
  std::string log = directory.file("S_core.log");
  append(log, "old line before anyone followed\n");
  Follower first(log);
  Follower second(log);
  synchronise(log, {&first, &second});

  append(log, "a line written ");
  EXPECT_EQ(first.next()["message"], "a line written");
  append(log, "in two pieces\n\n[WARN] careful\n");
  EXPECT_EQ(first.next()["message"], "in two pieces");
  nlohmann::json blank = first.next();
  EXPECT_EQ(blank["message"], "");
  EXPECT_EQ(blank["status"], "info");
  EXPECT_EQ(first.next()["status"], "warning");

  std::string seen;
  for (nlohmann::json message = second.next(); message["status"] != "warning"; message = second.next()) {
    ASSERT_TRUE(message.is_object()) << "the second follower's relay ended early";
    seen += message["message"].get<std::string>() + "|";
  }
  EXPECT_NE(seen.find("in two pieces"), std::string::npos) << seen;
}

TEST(LogRelayTest, WaitsForTheFileAndEndsOnceTheCoreHasEnded) {
  testing_support::TempDir directory;
  std::string log = directory.file("S_core.log");
  Follower follower(log);  // before the file exists
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  append(log, "");
  synchronise(log, {&follower});
  append(log, "FATAL last words\n");
  ASSERT_EQ(::unlink(log.c_str()), 0);
  nlohmann::json last = follower.next();
  EXPECT_EQ(last["message"], "FATAL last words");
  EXPECT_EQ(last["status"], "error");
  EXPECT_EQ(follower.next(), "") << "the stream ends with the core's log file";
}

}  // namespace
