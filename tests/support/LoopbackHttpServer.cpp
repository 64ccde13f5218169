/*
 * Answers HTTP requests from one thread, which accepts a connection, reads the request, records
 * it, answers and closes before it takes the next. The test's thread sets the answer and reads the
 * records under the same mutex. Waits for input and for delays are cut into slices of `kPollMs`,
 * after which `stopping_` is looked at, so that the destructor's join does not hang on a quiet
 * client.
 */
#include "tests/support/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {
constexpr int kPollMs = 20;

void sendAll(int fd, const QByteArray& bytes) {
  qsizetype sent = 0;
  while (sent < bytes.size()) {
    // One call may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a connection
    // the client has closed into an error here, where SIGPIPE would end the test process.
    const ssize_t n =
        ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += n;
  }
}

// Names match in any case, and trimming drops the '\r' that the split leaves: "Content-Length:
// 12\r" gives "12". A missing header gives an empty value, which reads as length 0.
QByteArray headerValue(const QByteArray& headers, const QByteArray& name) {
  for (const QByteArray& line : headers.split('\n')) {
    const qsizetype colon = line.indexOf(':');
    if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
      return line.mid(colon + 1).trimmed();
  }
  return {};
}
}  // namespace

LoopbackHttpServer::LoopbackHttpServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 8) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("loopback server: cannot listen");
  // The address was bound with port 0, so the system chose a free one, and getsockname has put it
  // here.
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  // The thread is joined before the listener is closed, since it polls and accepts on that
  // descriptor until it ends.
  stopping_ = true;
  thread_.join();
  ::close(listener_);
}

// Also ends `neverAnswer` for requests to come; one already held keeps the `silent` it copied.
void LoopbackHttpServer::answer(int status, const QByteArray& body, const QByteArray& headers) {
  std::lock_guard<std::mutex> lock(mutex_);
  status_ = status;
  body_ = body;
  headers_ = headers;
  silent_ = false;
}

void LoopbackHttpServer::neverAnswer() {
  std::lock_guard<std::mutex> lock(mutex_);
  silent_ = true;
}

void LoopbackHttpServer::delayAnswers(int milliseconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  delayMs_ = milliseconds;
}

QString LoopbackHttpServer::url(const QString& path) const {
  return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
}

QList<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

bool LoopbackHttpServer::waitReadable(int fd) const {
  pollfd entry{fd, POLLIN, 0};
  while (!stopping_) {
    const int ready = ::poll(&entry, 1, kPollMs);
    if (ready > 0) return true;
    if (ready < 0) return false;
  }
  return false;
}

void LoopbackHttpServer::serve() {
  while (waitReadable(listener_)) {
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) continue;
    handle(client);
    ::close(client);
  }
}

// Reads until the blank line and then the announced body are in. With `headerEnd` at 100 and a
// Content-Length of 20 it needs 124 bytes, 4 of them the blank line's. False when the client
// closes early, a read fails or the server stops.
bool LoopbackHttpServer::readRequest(int client, Request& request) {
  QByteArray data;
  char buffer[65536];
  qsizetype headerEnd = -1;
  qsizetype contentLength = 0;
  bool continued = false;
  while (headerEnd < 0 || data.size() < headerEnd + 4 + contentLength) {
    if (!waitReadable(client)) return false;
    const ssize_t n = ::recv(client, buffer, sizeof(buffer), 0);
    if (n <= 0) return false;
    data.append(buffer, n);
    if (headerEnd >= 0 || (headerEnd = data.indexOf("\r\n\r\n")) < 0) continue;
    request.headers = data.left(headerEnd);
    const QList<QByteArray> firstLine =
        request.headers.left(request.headers.indexOf('\r')).split(' ');
    request.method = firstLine.value(0);
    request.path = firstLine.value(1);
    contentLength = headerValue(request.headers, "Content-Length").toLongLong();
    // Such a client holds its body back until it is told to go on, so waiting for the body without
    // this reply would stall both sides.
    if (!continued && headerValue(request.headers, "Expect").toLower() == "100-continue") {
      sendAll(client, "HTTP/1.1 100 Continue\r\n\r\n");
      continued = true;
    }
  }
  request.body = data.mid(headerEnd + 4, contentLength);
  return true;
}

void LoopbackHttpServer::handle(int client) {
  Request request;
  if (!readRequest(client, request)) return;
  int status;
  QByteArray body;
  QByteArray headers;
  bool silent;
  int delayMs;
  {
    // Held for the copying alone: the test can read `requests()` or set another answer while this
    // one is delayed.
    std::lock_guard<std::mutex> lock(mutex_);
    requests_ << request;
    status = status_;
    body = QByteArray(body_.constData(), body_.size());  // unshared: the test thread may replace it
    headers = QByteArray(headers_.constData(), headers_.size());
    silent = silent_;
    delayMs = delayMs_;
  }
  // The connection stays open without a reply until the server stops, and later ones are not
  // accepted meanwhile.
  if (silent) {
    while (!stopping_) ::poll(nullptr, 0, kPollMs);
    return;
  }
  // Waits in whole slices: a delay of 50 ms takes three, about 60 ms.
  for (int waited = 0; waited < delayMs && !stopping_; waited += kPollMs)
    ::poll(nullptr, 0, kPollMs);
  sendAll(client, QByteArray("HTTP/1.1 ") + QByteArray::number(status) +
                      " Status\r\nContent-Length: " + QByteArray::number(body.size()) +
                      "\r\nConnection: close\r\n" + headers + "\r\n" + body);
}

// The system picks a free port, which is bound but not listened on, then released. Connections to
// it are refused as long as nothing else takes it.
quint16 LoopbackHttpServer::closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}
