#pragma once

#include "platform/osc/OSCBundle.h"
#include "platform/osc/OSCMessage.h"

#include <lo/lo.h>

// Conversions between our OSC objects and liblo's.
class OSCLoCodec {
 public:
  // A new liblo message (free it with lo_message_free).
  static lo_message toLo(const OSCMessage& message);
  // A new liblo bundle, to be acted on at once (free it with
  // lo_bundle_free_recursive).
  static lo_bundle toLo(const OSCBundle& bundle);
  // A message from what liblo hands a method handler (already checked by
  // liblo against its type tags).
  static OSCMessage fromLo(const char* path, const char* types, lo_arg** argv, int argc);
  // The address as text, as a project can store it (`EscapedName::ofBytes`):
  // a peer's control characters and bytes that are not UTF-8 are escaped
  // with a digest here, so that the tree, a learnt control and the saved set
  // all name the address alike, and two addresses of a peer stay two.
  // Addresses repeat, so a small
  // cache per thread hands back the string made before instead of decoding
  // and allocating anew.
  static QString address(const char* path);
};
