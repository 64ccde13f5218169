// The X server a benchmark draws through, so that its CPU can be counted
// beside the benchmark's own.

#pragma once

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace bench {

// The peer of a connection to the display's socket (abstract or in
// /tmp/.X11-unix), or -1.
inline qint64 xServerPid() {
  const QString display = qEnvironmentVariable("DISPLAY");
  const int colon = display.lastIndexOf(QLatin1Char(':'));
  if (colon < 0) return -1;
  const std::string path =
      "/tmp/.X11-unix/X" + display.mid(colon + 1).section(QLatin1Char('.'), 0, 0).toStdString();
  for (const bool abstract : {true, false}) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0;
    std::memcpy(address.sun_path + offset, path.data(),
                std::min(path.size(), sizeof(address.sun_path) - offset - 1));
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size());
    ucred peer{};
    socklen_t size = sizeof(peer);
    const bool found = ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                       getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.pid > 0;
    ::close(fd);
    if (found) return peer.pid;
  }
  return -1;
}

}  // namespace bench
