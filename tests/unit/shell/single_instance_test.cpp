// One client per configuration folder, over a real Unix socket.

#include "platform/single_instance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "support/temp_dir.h"

namespace {

TEST(SingleInstance, ALaterStartKnocksOnTheFirstAndTheFirstHearsIt) {
  testing_support::TempDir dir;
  const std::string path = dir.file("client.sock");
  std::atomic<int> knocks{0};
  auto first = platform::claimSingleInstance(path, [&knocks] { ++knocks; });
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_TRUE(first->guard);
  EXPECT_FALSE(first->forwarded);
  struct stat status{};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u) << "only the owner may knock";

  for (int start = 1; start <= 2; ++start) {
    auto later = platform::claimSingleInstance(path, [] { ADD_FAILURE() << "a later start is never knocked on"; });
    ASSERT_TRUE(later) << later.error().message();
    EXPECT_TRUE(later->forwarded);
    EXPECT_FALSE(later->guard);
    EXPECT_EQ(knocks, start);
  }
  first->guard.reset();
  EXPECT_NE(access(path.c_str(), F_OK), 0) << "the socket goes with the first instance";
}

TEST(SingleInstance, ASocketLeftByADeadInstanceIsTakenOver) {
  testing_support::TempDir dir;
  const std::string path = dir.file("client.sock");
  {
    const int left = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(bind(left, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    close(left);  // the file stays, nobody listens
  }
  auto claim = platform::claimSingleInstance(path, [] {});
  ASSERT_TRUE(claim) << claim.error().message();
  EXPECT_TRUE(claim->guard);
}

TEST(SingleInstance, AnythingElseAtThePathIsAnError) {
  testing_support::TempDir dir;
  const std::string tooLong = dir.path() + "/" + std::string(120, 'x');
  EXPECT_FALSE(platform::claimSingleInstance(tooLong, [] {}));
  const std::string inMissingFolder = dir.file("missing/client.sock");
  EXPECT_FALSE(platform::claimSingleInstance(inMissingFolder, [] {}));
}

}  // namespace
