// One rule file from a URL to a path.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "rules/downloader.h"
#include "rules/status_text.h"

namespace rules {
namespace {

// The extension from the last dot of the last path element, lower-cased.
std::string lowerExtension(const std::string& path) {
  std::size_t nameStart = path.find_last_of("/\\");
  std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (nameStart != std::string::npos && dot < nameStart)) return "";
  std::string extension = path.substr(dot);
  std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return std::tolower(c); });
  return extension;
}

// JSON bodies are saved re-indented (keys sorted); anything else as received.
std::string formattedBody(const std::string& path, std::string body) {
  std::string extension = lowerExtension(path);
  if (extension != ".json" && extension != ".yaml" && extension != ".yml") return body;
  base::logf("[Rules]      → 检测到 {} 格式，尝试格式化...", extension);
  auto tree = base::parseJson(body);
  if (!tree) {
    base::logf("[Rules]      → 解析失败，可能不是 JSON/YAML，使用原始内容: {}", tree.error().message());
    return body;
  }
  std::string text;
  try {
    text = base::toNlohmann(*tree).dump(2);
  } catch (const nlohmann::json::exception& error) {
    base::logf("[Rules]      → 格式化失败，使用原始内容: {}", error.what());
    return body;
  }
  base::logf("[Rules]      → 格式化完成，大小: {} 字节", text.size());
  return text;
}

std::string parentDirectory(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

base::Result<void> Downloader::downloadToPath(const std::string& url, const std::string& path) const {
  base::logf("[Rules]      → 发送 HTTP 请求: {}", url);
  base::http::ClientOptions fileOptions = options_.file;
  fileOptions.keepCutAnswers = true;  // a cut body is reported as a read failure
  auto response = base::http::sendOnce({.method = "GET", .url = url}, fileOptions);
  if (!response) {
    base::logf("[Rules]      → HTTP 请求失败: {}", response.error().message());
    return base::fail("请求失败: ", response.error());
  }
  base::logf("[Rules]      → HTTP 响应状态: {} {}", response->status, statusLine(response->status));
  base::logf("[Rules]      → Content-Type: {}", response->headers.get("Content-Type"));
  base::logf("[Rules]      → Content-Length: {}", response->headers.get("Content-Length"));
  if (response->status != 200) return base::fail("HTTP " + std::to_string(response->status));

  base::log("[Rules]      → 开始读取响应体...");
  if (response->bodyError) {
    base::logf("[Rules]      → 读取响应失败: {}", response->bodyError->message());
    return base::fail("读取响应失败: ", *response->bodyError);
  }
  base::logf("[Rules]      → 响应体大小: {} 字节", response->body.size());

  if (auto made = base::makeDirectories(parentDirectory(path)); !made) {
    base::logf("[Rules]      → 创建目录失败: {}", made.error().message());
    return base::fail("创建规则目录失败: ", made.error());
  }
  std::string content = formattedBody(path, std::move(response->body));
  base::logf("[Rules]      → 写入文件: {}", path);
  // Through a temporary file, so a failed write never leaves half a rule file.
  if (auto written = base::writeFileAtomic(path, content, base::kPlainFileMode); !written) {
    base::logf("[Rules]      → 写入文件失败: {}", written.error().message());
    return base::fail("保存文件失败: ", written.error());
  }
  base::log("[Rules]      → 文件写入成功");
  return {};
}

}  // namespace rules
