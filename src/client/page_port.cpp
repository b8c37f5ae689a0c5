#include "client/page_port.h"

#include <charconv>
#include <string_view>

#include "base/files.h"
#include "base/log.h"

namespace client {
namespace {

std::string pathIn(const std::string& configDir) { return configDir + "/" + kPagePortFile; }

std::string_view trimmed(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

}  // namespace

std::uint16_t loadPagePort(const std::string& configDir) {
  auto text = base::readFile(pathIn(configDir));
  if (!text) {
    if (!text.error().isNotFound()) base::logf("[main] ⚠️ 无法读取界面端口记录: {}", text.error().message());
    return 0;
  }
  const std::string_view digits = trimmed(*text);
  unsigned port = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || port == 0 || port > 65535) {
    base::logf("[main] ⚠️ 界面端口记录无效 ({})，改用系统分配的端口", pathIn(configDir));
    return 0;
  }
  return static_cast<std::uint16_t>(port);
}

void rememberPagePort(const std::string& configDir, std::uint16_t port) {
  auto written = base::makeDirectories(configDir);
  if (written) written = base::writeFileAtomic(pathIn(configDir), std::to_string(port) + "\n", base::kPlainFileMode);
  if (!written) base::logf("[main] ⚠️ 无法保存界面端口: {}", written.error().message());
}

}  // namespace client
