// One rule file over real HTTP: what lands on disk, and what a failed
// download leaves behind.
#include <gtest/gtest.h>

#include "rules_fixture.h"

namespace {

using rules_test::contentOf;
using rules_test::writeFile;
using testing_support::RawResponseServer;
using testing_support::RefusingPort;
using testing_support::SilentServer;

class DownloadToPath : public rules_test::RulesTest {};

TEST_F(DownloadToPath, SavesJsonReindentedAndEverythingElseAsReceived) {
  const std::string compactJson = R"({"payload":["DOMAIN,a.com"],"b":{"z":1,"a":2.5}})";
  const std::string reindented =
      "{\n  \"b\": {\n    \"a\": 2.5,\n    \"z\": 1\n  },\n  \"payload\": [\n    \"DOMAIN,a.com\"\n  ]\n}";
  const std::string yamlBody = "payload:\n  - 'DOMAIN,a.com'   # kept\n  - DOMAIN-SUFFIX,b.com\n";
  struct Case {
    const char* target;
    const std::string& body;
    const std::string& expected;
  } cases[] = {
      {"list.json", compactJson, reindented},
      {"LIST.JSON", compactJson, reindented},
      {"list.yaml", yamlBody, yamlBody},
      {"list.yml", compactJson, reindented},  // JSON is YAML too: all three are tried as JSON
      {"list.txt", compactJson, compactJson},
      {"list", compactJson, compactJson},
      {"dir.json/list.srs", compactJson, compactJson},  // only the last element's extension counts
      {"bad.json", yamlBody, yamlBody},
  };
  server_.on("GET", "*", [&](const httplib::Request& request, httplib::Response& response) {
    response.set_content(request.path == "/yaml" ? yamlBody : compactJson, "application/octet-stream");
  });
  for (const Case& c : cases) {
    std::string target = rulesFile(c.target);
    auto result = downloader_.downloadToPath(server_.url(&c.body == &yamlBody ? "/yaml" : "/json"), target);
    ASSERT_TRUE(result) << c.target << ": " << result.error().message();
    EXPECT_EQ(contentOf(target), c.expected) << c.target;
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644) << c.target;
  }
}

TEST_F(DownloadToPath, LogsTheExchange) {
  server_.reply("GET", "/r.yaml", 200, "not: [json", "text/yaml");
  ASSERT_TRUE(downloader_.downloadToPath(server_.url("/r.yaml"), rulesFile("r.yaml")));
  for (const std::string& line : {
           "[Rules]      → 发送 HTTP 请求: " + server_.url("/r.yaml"),
           std::string("[Rules]      → HTTP 响应状态: 200 200 OK"),
           std::string("[Rules]      → Content-Type: text/yaml"),
           std::string("[Rules]      → Content-Length: 10"),
           std::string("[Rules]      → 响应体大小: 10 字节"),
           std::string("[Rules]      → 检测到 .yaml 格式，尝试格式化..."),
           std::string("[Rules]      → 解析失败，可能不是 JSON/YAML，使用原始内容: "),
           "[Rules]      → 写入文件: " + rulesFile("r.yaml"),
           std::string("[Rules]      → 文件写入成功"),
       }) {
    EXPECT_TRUE(log_.contains(line)) << line << "\n" << log_.text();
  }
}

TEST_F(DownloadToPath, CreatesMissingDirectories) {
  server_.reply("GET", "/a", 200, "x");
  std::string target = home_.file("deep/er/a.list");
  ASSERT_TRUE(downloader_.downloadToPath(server_.url("/a"), target));
  EXPECT_EQ(contentOf(target), "x");
}

// Every failure leaves an earlier file as it was.
class DownloadFailure : public DownloadToPath {
 protected:
  void SetUp() override { writeFile(target_, "earlier content"); }

  void expectFailure(const std::string& url, std::string_view prefix, std::string_view cause) {
    auto result = downloader_.downloadToPath(url, target_);
    ASSERT_FALSE(result) << url;
    EXPECT_TRUE(result.error().message().starts_with(prefix)) << result.error().message();
    EXPECT_TRUE(result.error().contains(cause)) << result.error().message();
    EXPECT_EQ(contentOf(target_), "earlier content");
  }

  std::string target_ = rulesFile("reject.yaml");
};

TEST_F(DownloadFailure, NotFoundIsHttpStatus) {
  server_.reply("GET", "/reject.yaml", 404, "gone");
  expectFailure(server_.url("/reject.yaml"), "HTTP 404", "HTTP 404");
  EXPECT_EQ(downloader_.downloadToPath(server_.url("/reject.yaml"), rulesFile("new.yaml")).error().message(),
            "HTTP 404");
  EXPECT_FALSE(base::pathExists(rulesFile("new.yaml")));
  EXPECT_FALSE(log_.contains("开始读取响应体"));
}

TEST_F(DownloadFailure, RefusedConnection) {
  RefusingPort refusing;
  expectFailure(refusing.url("/reject.yaml"), "请求失败: Get \"", "connection refused");
  EXPECT_TRUE(log_.contains("[Rules]      → HTTP 请求失败: Get \"")) << log_.text();
}

TEST_F(DownloadFailure, BodyCutShort) {
  RawResponseServer cut(RawResponseServer::cutBody(1000, "payload:\n  - DOMAIN,a"));
  expectFailure(cut.url("/reject.yaml"), "读取响应失败: ", "unexpected EOF");
  EXPECT_TRUE(log_.contains("[Rules]      → 读取响应失败: unexpected EOF")) << log_.text();
}

TEST_F(DownloadFailure, SilentServerTimesOut) {
  SilentServer silent;
  expectFailure(silent.url("/reject.yaml"), "请求失败: ", "Client.Timeout exceeded");
}

TEST_F(DownloadFailure, BodyOverTheCap) {
  rules::DownloaderOptions options = rules_test::fastOptions();
  options.file.maxBodyBytes = 1024;
  downloader_ = rules::NewDownloader(home_.path(), options);
  server_.reply("GET", "/big", 200, std::string(4096, 'x'));
  expectFailure(server_.url("/big"), "读取响应失败: ", "response body too large");
}

TEST_F(DownloadFailure, DirectoryCannotBeMade) {
  writeFile(home_.file("blocker"), "a file where a directory should be");
  server_.reply("GET", "/a", 200, "x");
  auto result = downloader_.downloadToPath(server_.url("/a"), home_.file("blocker/sub/a.yaml"));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message().starts_with("创建规则目录失败: ")) << result.error().message();
  EXPECT_TRUE(log_.contains("[Rules]      → 创建目录失败: ")) << log_.text();
}

TEST_F(DownloadFailure, TargetCannotBeWritten) {
  ASSERT_TRUE(base::makeDirectories(rulesFile("taken.yaml")));
  server_.reply("GET", "/a", 200, "x");
  auto result = downloader_.downloadToPath(server_.url("/a"), rulesFile("taken.yaml"));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message().starts_with("保存文件失败: ")) << result.error().message();
  EXPECT_TRUE(log_.contains("[Rules]      → 写入文件失败: ")) << log_.text();
}

}  // namespace
