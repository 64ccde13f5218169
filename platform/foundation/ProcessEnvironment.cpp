#include "platform/foundation/ProcessEnvironment.h"

#include <cstdlib>

void ProcessEnvironment::addLateVariables() {
  // The web engine sets it for Mesa as it makes its first page.
  ::setenv("force_s3tc_enable", "true", 0);
  // The audio session's start: no JACK server started for a client, and the
  // server's name, changed while PortAudio starts ("default" is libjack's own
  // when none is set).
  ::setenv("JACK_NO_START_SERVER", "1", 0);
  ::setenv("JACK_DEFAULT_SERVER", "default", 0);
}
