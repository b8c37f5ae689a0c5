#include "platform/linux/gsettings_proxy_store.h"

#include <gio/gio.h>

#include <mutex>
#include <string_view>

#include <fmt/format.h>

namespace platform {
namespace {

constexpr const char* kProxySchema = "org.gnome.system.proxy";

// GSettings objects and the settings backend send their change notices (from
// dconf, or the keyfile's file monitor) to the main context that was the
// thread's default when they were made. Under the global default they piled
// up with every write wherever no main loop runs it, as in the headless
// client (the soak bench saw about 20 kB per connect). So they are made and
// used under a context of this file, which each use drains at its end.
class NoticeScope {
 public:
  NoticeScope() : lock_(mutex()) { g_main_context_push_thread_default(context()); }
  ~NoticeScope() {
    while (g_main_context_iteration(context(), FALSE)) {
    }
    g_main_context_pop_thread_default(context());
  }
  NoticeScope(const NoticeScope&) = delete;
  NoticeScope& operator=(const NoticeScope&) = delete;

 private:
  static std::recursive_mutex& mutex() {
    static std::recursive_mutex instance;
    return instance;
  }
  static GMainContext* context() {
    static GMainContext* const instance = g_main_context_new();  // lives as long as the process
    return instance;
  }
  std::lock_guard<std::recursive_mutex> lock_;
};

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using SettingsPtr = std::unique_ptr<GSettings, GObjectUnref>;

// One schema of the proxy settings: the root or a protocol's child.
struct SchemaSettings {
  std::string id;
  SettingsPtr settings;
};

base::Result<SchemaSettings> openSchema(GSettingsSchemaSource* source, std::string id) {
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, id.c_str(), TRUE);
  if (!schema) return base::fail(fmt::format("GSettings schema {} is not installed", id));
  SettingsPtr settings(g_settings_new_full(schema, nullptr, nullptr));
  g_settings_schema_unref(schema);
  return SchemaSettings{std::move(id), std::move(settings)};
}

// The memory and null backends take every write and keep it from everyone.
bool backendDiscardsWrites(GSettings* settings) {
  GSettingsBackend* backend = nullptr;
  g_object_get(settings, "backend", &backend, nullptr);
  if (!backend) return true;
  std::string_view type = G_OBJECT_TYPE_NAME(backend);
  g_object_unref(backend);
  return type == "GMemorySettingsBackend" || type == "GNullSettingsBackend";
}

base::Result<void> notWritable(const SchemaSettings& schema, const char* key) {
  return base::fail(fmt::format("GSettings key {} {} is not writable", schema.id, key));
}

base::Result<void> setString(const SchemaSettings& schema, const char* key, const std::string& value) {
  if (!g_settings_set_string(schema.settings.get(), key, value.c_str())) return notWritable(schema, key);
  return {};
}

base::Result<void> setInt(const SchemaSettings& schema, const char* key, int value) {
  if (!g_settings_set_int(schema.settings.get(), key, value)) return notWritable(schema, key);
  return {};
}

std::string getString(const SchemaSettings& schema, const char* key) {
  gchar* value = g_settings_get_string(schema.settings.get(), key);
  std::string text = value ? value : "";
  g_free(value);
  return text;
}

class GSettingsProxyStore : public ProxySettingsStore {
 public:
  GSettingsProxyStore(SchemaSettings root, SchemaSettings socks, SchemaSettings http, SchemaSettings https)
      : root_(std::move(root)), socks_(std::move(socks)), http_(std::move(http)), https_(std::move(https)) {}
  ~GSettingsProxyStore() override {
    NoticeScope notices;
    root_.settings.reset();
    socks_.settings.reset();
    http_.settings.reset();
    https_.settings.reset();
  }

  std::string name() const override { return "GSettings"; }

  base::Result<void> setServers(const ProxyServers& servers) override {
    NoticeScope notices;
    for (auto [schema, server] : {std::pair{&socks_, &servers.socks}, std::pair{&http_, &servers.http},
                                  std::pair{&https_, &servers.https}}) {
      if (auto done = setString(*schema, "host", server->host); !done) return done;
      if (auto done = setInt(*schema, "port", server->port); !done) return done;
    }
    // Writes reach dconf asynchronously; the caller expects them in place.
    g_settings_sync();
    return {};
  }

  base::Result<void> setManual(bool manual) override {
    NoticeScope notices;
    if (auto done = setString(root_, "mode", manual ? "manual" : "none"); !done) return done;
    g_settings_sync();
    return {};
  }

  base::Result<ProxySettingsState> read() override {
    NoticeScope notices;
    auto server = [](const SchemaSettings& schema) {
      return ProxyServer{getString(schema, "host"), g_settings_get_int(schema.settings.get(), "port")};
    };
    return ProxySettingsState{getString(root_, "mode") == "manual", {server(socks_), server(http_), server(https_)}};
  }

 private:
  SchemaSettings root_;
  SchemaSettings socks_;
  SchemaSettings http_;
  SchemaSettings https_;
};

}  // namespace

base::Result<std::unique_ptr<ProxySettingsStore>> openGSettingsProxyStore() {
  NoticeScope notices;
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return base::fail(fmt::format("GSettings schema {} is not installed (no schemas at all)", kProxySchema));
  std::string id = kProxySchema;
  auto root = openSchema(source, id);
  if (!root) return std::unexpected(root.error());
  auto socks = openSchema(source, id + ".socks");
  auto http = openSchema(source, id + ".http");
  auto https = openSchema(source, id + ".https");
  for (const auto* child : {&socks, &http, &https}) {
    if (!*child) return std::unexpected(child->error());
  }
  if (backendDiscardsWrites(root->settings.get())) {
    return base::fail("GSettings keeps settings only in memory here (no dconf backend), so no application would see them");
  }
  return std::make_unique<GSettingsProxyStore>(std::move(*root), std::move(*socks), std::move(*http), std::move(*https));
}

}  // namespace platform
