#include "e2e/desktop_probe.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

namespace desktop_testing {
namespace {

std::string windowTitle(::Display* display, ::Window window) {
  char* name = nullptr;
  if (!XFetchName(display, window, &name) || !name) return "";
  std::string title = name;
  XFree(name);
  return title;
}

std::optional<::Window> searchTree(::Display* display, ::Window root, const std::string& title) {
  ::Window parent = 0, rootReturn = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count)) return std::nullopt;
  std::optional<::Window> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    if (windowTitle(display, children[i]) == title) found = children[i];
    else found = searchTree(display, children[i], title);
  }
  if (children) XFree(children);
  return found;
}

struct Key {
  KeyCode code;
  bool shifted;
};

// The key that types `symbol`, and whether Shift goes with it.
Key keyFor(::Display* display, KeySym symbol, const std::string& name) {
  const KeyCode code = XKeysymToKeycode(display, symbol);
  if (code == 0) throw std::runtime_error("no key on this keyboard types " + name);
  return {code, XkbKeycodeToKeysym(display, code, 0, 0) != symbol};
}

void strike(::Display* display, Key key) {
  const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
  if (key.shifted) XTestFakeKeyEvent(display, shift, True, CurrentTime);
  XTestFakeKeyEvent(display, key.code, True, CurrentTime);
  XTestFakeKeyEvent(display, key.code, False, CurrentTime);
  if (key.shifted) XTestFakeKeyEvent(display, shift, False, CurrentTime);
  XSync(display, False);
}

}  // namespace

Display::Display() : display_(XOpenDisplay(nullptr)) {
  if (!display_) {
    const char* name = std::getenv("DISPLAY");
    throw std::runtime_error(std::string("cannot open the X display ") + (name ? name : "(DISPLAY unset)"));
  }
}

Display::~Display() { XCloseDisplay(display_); }

std::optional<::Window> Display::findWindow(const std::string& title) {
  return searchTree(display_, DefaultRootWindow(display_), title);
}

bool Display::isShown(::Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
}

void Display::close(::Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, window, False, NoEventMask, &event);
  XFlush(display_);
}

void Display::focus(::Window window) {
  XRaiseWindow(display_, window);
  XSetInputFocus(display_, window, RevertToParent, CurrentTime);
  XSync(display_, False);
}

void Display::type(const std::string& text) {
  for (const char character : text) {
    // Printable ASCII characters are their own Latin-1 keysyms.
    if (character < 0x20 || character > 0x7e) throw std::runtime_error("cannot type a character outside ASCII");
    strike(display_, keyFor(display_, static_cast<KeySym>(character), std::string(1, character)));
  }
}

void Display::press(const std::string& keyName) {
  const KeySym symbol = XStringToKeysym(keyName.c_str());
  if (symbol == NoSymbol) throw std::runtime_error("no key is called " + keyName);
  strike(display_, keyFor(display_, symbol, keyName));
}

std::vector<long> Display::screenshot(const std::string& pngPath, const std::vector<Rgb>& colours) {
  const ::Window root = DefaultRootWindow(display_);
  XWindowAttributes attributes{};
  XGetWindowAttributes(display_, root, &attributes);
  XImage* image = XGetImage(display_, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (!image) throw std::runtime_error("cannot read the screen");
  std::vector<guchar> rgb(static_cast<std::size_t>(attributes.width) * attributes.height * 3);
  std::vector<long> matching(colours.size(), 0);
  for (int y = 0; y < attributes.height; ++y) {
    for (int x = 0; x < attributes.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      guchar* out = &rgb[(static_cast<std::size_t>(y) * attributes.width + x) * 3];
      out[0] = (pixel >> 16) & 0xff;
      out[1] = (pixel >> 8) & 0xff;
      out[2] = pixel & 0xff;
      for (std::size_t i = 0; i < colours.size(); ++i) {
        if (out[0] == colours[i].red && out[1] == colours[i].green && out[2] == colours[i].blue) ++matching[i];
      }
    }
  }
  XDestroyImage(image);
  GdkPixbuf* picture = gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, attributes.width,
                                                attributes.height, attributes.width * 3, nullptr, nullptr);
  gdk_pixbuf_save(picture, pngPath.c_str(), "png", nullptr, nullptr);
  g_object_unref(picture);
  return matching;
}

namespace {

GVariant* callOn(GDBusConnection* bus, const char* name, const char* path, const char* interface, const char* method,
                 GVariant* arguments) {
  return g_dbus_connection_call_sync(bus, name, path, interface, method, arguments, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                     5000, nullptr, nullptr);
}

// The entry id whose label is `label` in a dbusmenu layout (ia{sv}av).
std::optional<int> findEntry(GVariant* layout, const std::string& label) {
  gint32 id = 0;
  GVariant* properties = nullptr;
  GVariant* children = nullptr;
  g_variant_get(layout, "(i@a{sv}@av)", &id, &properties, &children);
  std::optional<int> found;
  const gchar* text = nullptr;
  if (g_variant_lookup(properties, "label", "&s", &text) && label == text) found = id;
  for (gsize i = 0; !found && i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    found = findEntry(child, label);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(properties);
  g_variant_unref(children);
  return found;
}

// Sent without waiting for the answer: an entry such as Quit may end the
// program before its menu replies, and the click has still been delivered.
bool sendClick(GDBusConnection* bus, const char* name, const std::string& path, int entry) {
  GDBusMessage* message = g_dbus_message_new_method_call(name, path.c_str(), "com.canonical.dbusmenu", "Event");
  g_dbus_message_set_body(message, g_variant_new("(isvu)", entry, "clicked", g_variant_new_int32(0), 0u));
  g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
  bool sent = g_dbus_connection_send_message(bus, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr) &&
              g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  g_object_unref(message);
  return sent;
}

}  // namespace

bool clickTrayEntry(const std::string& id, const std::string& label) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  std::string path = "/org/ayatana/NotificationItem/" + id + "/Menu";
  std::replace(path.begin(), path.end(), '-', '_');
  bool clicked = false;
  GVariant* names = callOn(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                           nullptr);
  GVariantIter* iterator = nullptr;
  g_variant_get(names, "(as)", &iterator);
  const gchar* name = nullptr;
  while (!clicked && g_variant_iter_next(iterator, "&s", &name)) {
    if (name[0] != ':') continue;
    GVariant* reply = callOn(bus, name, path.c_str(), "com.canonical.dbusmenu", "GetLayout",
                             g_variant_new("(iias)", 0, -1, nullptr));
    if (!reply) continue;
    guint32 revision = 0;
    GVariant* layout = nullptr;
    g_variant_get(reply, "(u@(ia{sv}av))", &revision, &layout);
    if (auto entry = findEntry(layout, label)) clicked = sendClick(bus, name, path, *entry);
    g_variant_unref(layout);
    g_variant_unref(reply);
  }
  g_variant_iter_free(iterator);
  g_variant_unref(names);
  g_object_unref(bus);
  return clicked;
}

std::vector<std::string> trayTitles(const std::string& id) {
  std::vector<std::string> titles;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return titles;
  std::string path = "/org/ayatana/NotificationItem/" + id;
  std::replace(path.begin(), path.end(), '-', '_');
  GVariant* names = callOn(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                           nullptr);
  GVariantIter* iterator = nullptr;
  g_variant_get(names, "(as)", &iterator);
  const gchar* name = nullptr;
  while (g_variant_iter_next(iterator, "&s", &name)) {
    if (name[0] != ':') continue;
    GVariant* reply = callOn(bus, name, path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                             g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Title"));
    if (!reply) continue;
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    if (g_variant_is_of_type(boxed, G_VARIANT_TYPE_STRING)) titles.emplace_back(g_variant_get_string(boxed, nullptr));
    g_variant_unref(boxed);
    g_variant_unref(reply);
  }
  g_variant_iter_free(iterator);
  g_variant_unref(names);
  g_object_unref(bus);
  return titles;
}

}  // namespace desktop_testing
