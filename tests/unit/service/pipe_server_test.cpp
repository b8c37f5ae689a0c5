// The socket server in this process: stopping it with connections open, a
// request half sent, a log being waited for and clients still arriving ends
// every thread it started (run under ASan with the unit tests).

#include "service/pipe_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/local_socket.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

const std::string kStopped = R"({"type":"status","status":"exited","message":"kernel stopped"})";

service::PeerCheck everyone() {
  return [](const platform::PeerIdentity&, std::string&) { return true; };
}

int connectTo(const std::string& path) {
  auto connection = platform::connectLocalSocket(path, 5s);
  return connection ? *connection : -1;
}

// Everything the server sends until it closes the connection (or `limit` passes).
std::string readUntilClosed(int fd, std::chrono::milliseconds limit = 10s) {
  std::string text;
  char buffer[4096];
  for (;;) {
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(limit.count())) <= 0) return text + "<still open>";
    ssize_t count = ::recv(fd, buffer, sizeof(buffer), 0);
    if (count <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(count));
  }
}

std::string exchange(const std::string& path, const std::string& request) {
  int fd = connectTo(path);
  if (fd < 0) return "<connect failed>";
  (void)platform::sendAll(fd, request);
  std::string reply = readUntilClosed(fd);
  ::close(fd);
  return reply;
}

class PipeServerTest : public testing::Test {
 protected:
  std::string name_ = "KorvathPipeServer" + std::to_string(::getpid());
  testing_support::TempDir sockets_;
  service::CoreRunner runner_{name_, service::serviceTrustRule(), sockets_.file("no-core")};
};

TEST_F(PipeServerTest, StopEndsEveryConnectionAndRemovesTheSockets) {
  service::PipeServer server(name_, runner_, everyone(), sockets_.path());
  server.Start();
  ASSERT_EQ(exchange(server.socketPath("cmd"), R"({"cmd":"CoreOFF"})"), kStopped);

  int idle = connectTo(server.socketPath("cmd"));
  int halfSent = connectTo(server.socketPath("cmd"));
  int follower = connectTo(server.socketPath("log"));  // no core log yet: the relay waits for one
  ASSERT_GE(idle, 0);
  ASSERT_GE(halfSent, 0);
  ASSERT_GE(follower, 0);
  ASSERT_TRUE(platform::sendAll(halfSent, R"({"cmd":"CoreON","singboxPath":)"));

  // Clients keep arriving while the server stops.
  std::atomic<bool> stopped{false};
  std::vector<std::string> latecomers;
  std::thread arrivals([&] {
    while (!stopped) latecomers.push_back(exchange(server.socketPath("cmd"), R"({"cmd":"CoreOFF"})"));
  });
  std::this_thread::sleep_for(100ms);
  server.Stop();
  stopped = true;
  arrivals.join();

  EXPECT_EQ(readUntilClosed(idle), "");
  EXPECT_EQ(readUntilClosed(halfSent), "") << "a request cut short by the stop is not answered";
  EXPECT_EQ(readUntilClosed(follower), "");
  for (int fd : {idle, halfSent, follower}) ::close(fd);
  EXPECT_FALSE(std::filesystem::exists(server.socketPath("cmd")));
  EXPECT_FALSE(std::filesystem::exists(server.socketPath("log")));
  ASSERT_FALSE(latecomers.empty());
  for (const std::string& reply : latecomers) {
    EXPECT_TRUE(reply == kStopped || reply == "" || reply == "<connect failed>") << reply;
  }
  server.Stop();  // a second stop does nothing
}

TEST_F(PipeServerTest, DestroyingARunningServerStopsIt) {
  int follower = -1;
  {
    service::PipeServer server(name_, runner_, everyone(), sockets_.path());
    server.Start();
    follower = connectTo(server.socketPath("log"));
    ASSERT_GE(follower, 0);
  }
  EXPECT_EQ(readUntilClosed(follower), "");
  ::close(follower);
}

}  // namespace
