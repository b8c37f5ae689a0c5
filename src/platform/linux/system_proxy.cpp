#include "platform/system_proxy.h"

#include "base/log.h"
#include "platform/linux/gsettings_proxy_store.h"
#include "platform/linux/kde_proxy_store.h"

namespace platform {

// GSettings always (GTK applications read it on every desktop); KDE's own
// file as well under Plasma, where KIO and Qt applications read that one.
base::Result<ProxySettingsStores> openProxySettingsStores() {
  ProxySettingsStores stores;
  auto gsettings = openGSettingsProxyStore();
  if (gsettings) stores.push_back(std::move(*gsettings));
  if (isKdeSession()) stores.push_back(openKdeProxyStore());
  if (!gsettings) {
    if (stores.empty()) return std::unexpected(gsettings.error());
    base::logf("[Proxy] ⚠️ GSettings proxy settings left out: {}", gsettings.error().message());
  }
  return stores;
}

}  // namespace platform
