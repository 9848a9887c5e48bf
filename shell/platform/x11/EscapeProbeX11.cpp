// The Escape key on X11: the server's keymap, queried without events.
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>

#include "EscapeProbe.h"

namespace ztv {

namespace {

constexpr xcb_keysym_t kEscapeKeysym = 0xff1b;

// Asks the X server for the whole keymap on each call, so no key events need to reach any window.
class X11EscapeProbe final : public IEscapeProbe {
 public:
  X11EscapeProbe(xcb_connection_t* connection, xcb_keycode_t keycode)
      : connection_(connection), keycode_(keycode) {}

  // A failed query counts as not pressed. The reply's keys field is a bitmap with eight keycodes
  // per byte: keycode 9 is bit 1 of byte 1. xcb allocates the reply, and the caller frees it with
  // free.
  bool EscapeDown() override {
    xcb_query_keymap_reply_t* reply =
        xcb_query_keymap_reply(connection_, xcb_query_keymap(connection_), nullptr);
    if (!reply) return false;
    const bool down = (reply->keys[keycode_ / 8] >> (keycode_ % 8)) & 1;
    std::free(reply);
    return down;
  }

 private:
  xcb_connection_t* connection_;
  xcb_keycode_t keycode_;
};

// The keycode that carries the Escape keysym, or 0.
xcb_keycode_t FindEscapeKeycode(xcb_connection_t* connection) {
  const xcb_setup_t* setup = xcb_get_setup(connection);
  const xcb_keycode_t first = setup->min_keycode;
  // One request fetches the keysyms of every keycode the server reports; the reply holds
  // perKeycode entries for each keycode, in keycode order.
  const int count = setup->max_keycode - setup->min_keycode + 1;
  xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
      connection, xcb_get_keyboard_mapping(connection, first, static_cast<uint8_t>(count)),
      nullptr);
  if (!mapping) return 0;
  const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
  const int perKeycode = mapping->keysyms_per_keycode;
  xcb_keycode_t found = 0;
  // X keycodes start at 8, so 0 can stand for "not found" and also stop the outer loop once a
  // keycode is found.
  for (int k = 0; k < count && !found; ++k) {
    for (int j = 0; j < perKeycode; ++j) {
      if (keysyms[k * perKeycode + j] == kEscapeKeysym) {
        found = static_cast<xcb_keycode_t>(first + k);
        break;
      }
    }
  }
  std::free(mapping);
  return found;
}

}  // namespace

// Falls back to NoEscapeProbe when the platform is not xcb, when no native connection is
// available, or when no key carries the Escape keysym.
std::unique_ptr<IEscapeProbe> MakeEscapeProbe() {
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
      if (xcb_connection_t* connection = x11->connection()) {
        if (const xcb_keycode_t keycode = FindEscapeKeycode(connection)) {
          return std::make_unique<X11EscapeProbe>(connection, keycode);
        }
      }
    }
  }
  return std::make_unique<NoEscapeProbe>();
}

}  // namespace ztv
