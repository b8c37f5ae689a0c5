#include "xboard/content_decoding.h"

#include <gtest/gtest.h>

#include "fixtures/panel/body_encoding.h"

namespace xboard {
namespace {

using fixture_panel::Coding;
using fixture_panel::encodeBody;

const std::string kText = "proxies:\n  - {name: HK-01, type: ss}\n";

TEST(GzipDecodingTest, OpeningChecksTheHeader) {
  struct Case {
    std::string body;
    const char* message;
  };
  const Case cases[] = {
      {"", "EOF"},
      {"\x1f\x8b\x08", "unexpected EOF"},
      {"proxies: []\nrules: []\n", "gzip: invalid header"},
  };
  for (const Case& c : cases) {
    auto opened = openGzip(c.body);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), c.message);
  }
  EXPECT_TRUE(openGzip(encodeBody(Coding::Gzip, kText)));
}

TEST(GzipDecodingTest, ReadsOneOrSeveralMembers) {
  EXPECT_EQ(readGzip(encodeBody(Coding::Gzip, kText)).value(), kText);
  const std::string twoMembers = encodeBody(Coding::Gzip, "first ") + encodeBody(Coding::Gzip, "second");
  EXPECT_EQ(readGzip(twoMembers).value(), "first second");
}

TEST(GzipDecodingTest, DamagedStreamsFailWithGosWords) {
  const std::string good = encodeBody(Coding::Gzip, kText);
  std::string badChecksum = good;
  badChecksum[badChecksum.size() - 6] ^= 0x55;
  struct Case {
    std::string body;
    const char* message;
  };
  const Case cases[] = {
      {good.substr(0, good.size() - 4), "unexpected EOF"},
      {badChecksum, "gzip: invalid checksum"},
      {good + "trailing", "gzip: invalid header"},
      {good.substr(0, 10) + std::string(40, '\xff'), "flate: corrupt input before offset "},
  };
  for (const Case& c : cases) {
    auto read = readGzip(c.body);
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().message().starts_with(c.message)) << read.error().message();
  }
}

TEST(GzipDecodingTest, ABombStopsAtTheLimit) {
  // 8 MB of zeros compress to a few kB; the limit stops the decoder long
  // before the whole text exists.
  const std::uint64_t total = 8'000'000;
  std::uint64_t produced = 0;
  const std::string bomb = encodeBody(Coding::Gzip, [&](std::string& out) {
    const std::size_t step = 1 << 20;
    out.append(step, '\0');
    produced += step;
    return produced < total;
  });
  ASSERT_LT(bomb.size(), 64u << 10);
  auto read = readGzip(bomb, 1 << 20);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(), "decoded body too large (limit 1048576 bytes)");

  EXPECT_FALSE(readGzip(encodeBody(Coding::Gzip, std::string(1000, 'a')), 999));
  EXPECT_TRUE(readGzip(encodeBody(Coding::Gzip, std::string(1000, 'a')), 1000));
}

TEST(BrotliDecodingTest, ReadsAndRejectsDamage) {
  const std::string good = encodeBody(Coding::Brotli, kText);
  EXPECT_EQ(readBrotli(good).value(), kText);

  auto truncated = readBrotli(good.substr(0, good.size() / 2));
  ASSERT_FALSE(truncated);
  EXPECT_EQ(truncated.error().message(), "unexpected EOF");

  auto empty = readBrotli("");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "unexpected EOF");

  auto garbage = readBrotli("this is not brotli at all, not even close");
  ASSERT_FALSE(garbage);
  EXPECT_TRUE(garbage.error().message().starts_with("brotli: ")) << garbage.error().message();
}

TEST(BrotliDecodingTest, ABombStopsAtTheLimit) {
  auto read = readBrotli(encodeBody(Coding::Brotli, std::string(5000, 'x')), 4096);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(), "decoded body too large (limit 4096 bytes)");
}

}  // namespace
}  // namespace xboard
