#pragma once
// Named JSON documents kept as plain files in the client's data directory.

#include <nlohmann/json.hpp>

#include <shared_mutex>
#include <string>

#include "base/error.h"

namespace storage {

class Manager {
 public:
  explicit Manager(std::string dataDir) : dataDir_(std::move(dataDir)) {}

  base::Result<void> SaveJSON(const std::string& name, const nlohmann::json& value);
  base::Result<nlohmann::json> LoadJSON(const std::string& name) const;
  bool FileExists(const std::string& name) const;
  base::Result<void> DeleteFile(const std::string& name);

  // Loads into any type nlohmann can convert to.
  template <class T>
  base::Result<void> LoadJSON(const std::string& name, T& target) const {
    auto json = LoadJSON(name);
    if (!json) return std::unexpected(json.error());
    try {
      target = json->get<T>();
    } catch (const std::exception& error) {
      return base::fail("解析数据失败: ", base::Error(error.what()));
    }
    return {};
  }

  const std::string& dataDir() const { return dataDir_; }

 private:
  std::string pathOf(const std::string& name) const { return dataDir_ + "/" + name; }

  std::string dataDir_;
  mutable std::shared_mutex mutex_;
};

}  // namespace storage
