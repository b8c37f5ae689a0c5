#include "storage/manager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "base/files.h"

namespace storage {

base::Result<void> Manager::SaveJSON(const std::string& name, const nlohmann::json& value) {
  std::unique_lock lock(mutex_);
  if (auto made = base::makeDirectories(dataDir_); !made) {
    return base::fail("创建数据目录失败: ", made.error());
  }
  std::string text;
  try {
    text = value.dump(2);
  } catch (const std::exception& error) {
    return base::fail("序列化数据失败: ", base::Error(error.what()));
  }
  if (auto written = base::writeFileAtomic(pathOf(name), text, base::kPlainFileMode); !written) {
    return base::fail("保存数据失败: ", written.error());
  }
  return {};
}

base::Result<nlohmann::json> Manager::LoadJSON(const std::string& name) const {
  std::shared_lock lock(mutex_);
  auto text = base::readFile(pathOf(name));
  if (!text) return base::fail("读取数据失败: ", text.error());
  try {
    return nlohmann::json::parse(*text);
  } catch (const nlohmann::json::exception& error) {
    return base::fail("解析数据失败: ", base::Error(error.what()));
  }
}

bool Manager::FileExists(const std::string& name) const {
  struct stat info {};
  return ::stat(pathOf(name).c_str(), &info) == 0;
}

base::Result<void> Manager::DeleteFile(const std::string& name) {
  std::unique_lock lock(mutex_);
  if (::unlink(pathOf(name).c_str()) != 0 && errno != ENOENT) {
    return base::fail("删除文件失败: ", base::systemError("remove", pathOf(name), errno));
  }
  return {};
}

}  // namespace storage
