#include "config/app_config.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>

#include "base/files.h"
#include "base/log.h"
#include "config/build_settings.h"

namespace config {
namespace {

void overrideFromEnvironment(std::string& field, const char* variable) {
  const char* value = std::getenv(variable);
  if (value && *value) field = value;
}

std::string textAt(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return {};
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::optional<ProjectFile> parseProjectFile(const std::string& text) {
  auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return std::nullopt;
  ProjectFile file;
  file.name = textAt(json, "name");
  if (json.is_object()) {
    if (auto author = json.find("author"); author != json.end()) {
      file.authorName = textAt(*author, "name");
      file.authorEmail = textAt(*author, "email");
    }
    if (auto info = json.find("info"); info != json.end()) {
      file.productName = textAt(*info, "productName");
      file.productVersion = textAt(*info, "productVersion");
    }
  }
  return file;
}

std::string toLowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string appIdFromName(const std::string& appName) {
  std::string dotted = appName;
  for (char& c : dotted) {
    if (c == ' ') c = '.';
  }
  return "com." + toLowerAscii(dotted);
}

std::string firstWord(const std::string& text) {
  size_t start = text.find_first_not_of(" \t\n\r\v\f");
  if (start == std::string::npos) return {};
  size_t end = text.find_first_of(" \t\n\r\v\f", start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Build-time value when it differs from the template; else the project file's
// value when present and non-empty; else what the field already holds.
bool takeBuildOrProject(std::string& field, const std::string& buildTime,
                        const std::string& templateDefault, const std::string* fromProject) {
  if (buildTime != templateDefault) {
    field = buildTime;
    return true;
  }
  if (fromProject && !fromProject->empty()) field = *fromProject;
  return false;
}

void settleVersion(AppConfig& identity, const AppConfig& buildTime, const AppConfig& defaults,
                   const std::optional<ProjectFile>& file) {
  if (buildTime.Version != defaults.Version) {
    identity.Version = buildTime.Version;
    base::logf("[main] ✅ 版本号从 ldflags 注入: {}", identity.Version);
  } else if (file && !file->productVersion.empty()) {
    identity.Version = file->productVersion;
    base::logf("[main] ✅ 版本号从 tessel.json 读取: {}", identity.Version);
  } else {
    base::logf("[main] ⚠️ 版本号未设置，使用默认值: {}", identity.Version);
  }
}

}  // namespace

AppConfig templateDefaults() {
  return {"plover-app", "com.plover.app", "Plover VPN", "1.0.0",
          "PLOVER Group", "support@plover-app.example", "PLOVER Group"};
}

AppConfig buildTimeValues() {
  return {build::kAppName, build::kAppID, build::kProductName, build::kVersion,
          build::kAuthorName, build::kAuthorEmail, build::kCompanyName};
}

AppConfig GetConfig() {
  AppConfig identity = templateDefaults();
  overrideFromEnvironment(identity.AppName, "APP_NAME");
  overrideFromEnvironment(identity.AppID, "APP_ID");
  overrideFromEnvironment(identity.ProductName, "PRODUCT_NAME");
  overrideFromEnvironment(identity.Version, "APP_VERSION");
  overrideFromEnvironment(identity.AuthorName, "AUTHOR_NAME");
  overrideFromEnvironment(identity.AuthorEmail, "AUTHOR_EMAIL");
  overrideFromEnvironment(identity.CompanyName, "COMPANY_NAME");
  return identity;
}

std::optional<ProjectFile> readProjectFile(const std::vector<std::string>& candidates) {
  for (const auto& path : candidates) {
    auto text = base::readFile(path);
    if (!text) continue;
    if (auto file = parseProjectFile(*text)) return file;
  }
  return std::nullopt;
}

std::vector<std::string> projectFileCandidates(const std::string& executablePath) {
  std::vector<std::string> candidates = {"tessel.json", "../tessel.json", "../../tessel.json"};
  if (!executablePath.empty()) {
    auto directory = std::filesystem::path(executablePath).parent_path();
    candidates.push_back((directory / "tessel.json").string());
    candidates.push_back((directory.parent_path() / "tessel.json").string());
  }
  return candidates;
}

AppConfig settleIdentity(AppConfig identity, const AppConfig& buildTime,
                         const std::optional<ProjectFile>& file) {
  const AppConfig defaults = templateDefaults();
  const ProjectFile* project = file ? &*file : nullptr;
  takeBuildOrProject(identity.AppName, buildTime.AppName, defaults.AppName,
                     project ? &project->name : nullptr);
  if (buildTime.AppID != defaults.AppID) {
    identity.AppID = buildTime.AppID;
  } else if (project) {
    identity.AppID = appIdFromName(identity.AppName);
  }
  takeBuildOrProject(identity.ProductName, buildTime.ProductName, defaults.ProductName,
                     project ? &project->productName : nullptr);
  settleVersion(identity, buildTime, defaults, file);
  takeBuildOrProject(identity.AuthorName, buildTime.AuthorName, defaults.AuthorName,
                     project ? &project->authorName : nullptr);
  takeBuildOrProject(identity.AuthorEmail, buildTime.AuthorEmail, defaults.AuthorEmail,
                     project ? &project->authorEmail : nullptr);
  if (buildTime.CompanyName != defaults.CompanyName) {
    identity.CompanyName = buildTime.CompanyName;
  } else if (project) {
    if (auto word = firstWord(identity.ProductName); !word.empty()) identity.CompanyName = word;
    if (identity.CompanyName.empty() && !project->authorName.empty()) {
      identity.CompanyName = project->authorName;
    }
  }
  return identity;
}

std::string getConfigDirName(const std::string& appName) {
  std::string name = ".";
  for (char c : toLowerAscii(appName)) {
    if (c == ' ') c = '-';
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') name.push_back(c);
  }
  return name;
}

}  // namespace config
