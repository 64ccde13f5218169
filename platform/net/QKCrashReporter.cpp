/*
 * Finds crash logs left by earlier runs, asks the user once about all of them, and uploads or
 * declines each. A log's state lives in its file name: a suffix added by markLog() takes it out of
 * what unreportedLogs() finds, so no other record is kept. check() runs this on a detached thread
 * with copies of the settings, then notifies the delegate through the main thread. The delegate
 * and settings sit in a shared block that the thread holds only weakly, so the reporter can be
 * destroyed in the meantime.
 */
#include "platform/net/QKCrashReporter.h"

#include "platform/foundation/Alert.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/CrashSignalHandler.h"
#include "platform/net/QKCURLDL.h"
#include "platform/net/SystemProfiler.h"
#include "platform/foundation/UserFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>
#include <thread>

namespace {

const QString kSentSuffix = QStringLiteral(".sent");
const QString kDeclinedSuffix = QStringLiteral(".declined");
// The user's address, copied from the bug reporter's by the application.
const QString kUserEmailDefault = QStringLiteral("crashReporterEmail");
constexpr double kUploadTimeout = 60.0;

// Appends to the full name, so "x.crash" becomes "x.crash.sent" and no longer matches "*.crash".
// If the rename fails the log stays unreported and comes up again at the next check.
void markLog(const QString& log, const QString& suffix) {
  if (!QFile::rename(log, log + suffix))
    Log::line(QStringLiteral("\t\terr: could not mark crash log %1").arg(log));
}

// Returns true only when the server accepted the log; on false the caller leaves the file
// unmarked, so a later check offers it again.
bool uploadLog(const QString& log, const QString& url, const QString& developerEmail) {
  const UserFile::Read file = UserFile::readAll(log);
  if (!file.ok()) {
    Log::line(QStringLiteral("\t\terr: could not read crash log %1").arg(file.error));
    return false;
  }
  const QByteArray& contents = file.bytes;
  const QByteArray fileName = QFileInfo(log).fileName().toUtf8();
  const QByteArray email = developerEmail.toUtf8();
  const QByteArray userEmail = UserDefaults::standard().stringValue(kUserEmailDefault).toUtf8();
  const QByteArray system = SystemProfiler().software().toUtf8();

  QKCURLDL upload(url);
  upload.setTimeout(kUploadTimeout);
  // A header name with no value tells libcurl to leave that header out. Without "Expect:
  // 100-continue" it sends the body at once instead of first waiting for the server's go-ahead.
  upload.appendHeader("Expect:");
  curl_mimepart* part = upload.addFormPart();
  curl_mime_name(part, "crashLog");
  curl_mime_filename(part, fileName.constData());
  curl_mime_type(part, "text/plain");
  // libcurl copies the bytes, and the explicit size keeps any zero byte in the log from cutting it
  // short.
  curl_mime_data(part, contents.constData(), size_t(contents.size()));
  part = upload.addFormPart();
  curl_mime_name(part, "developerEmail");
  curl_mime_data(part, email.constData(), size_t(email.size()));
  part = upload.addFormPart();
  curl_mime_name(part, "email");
  curl_mime_data(part, userEmail.constData(), size_t(userEmail.size()));
  part = upload.addFormPart();
  curl_mime_name(part, "os");
  curl_mime_data(part, system.constData(), size_t(system.size()));

  if (!upload.perform()) return false;
  // perform() succeeds for any complete answer, even a 404 or 500, so the status decides here
  // whether the log was taken.
  if (upload.httpStatus() < 200 || upload.httpStatus() >= 300) {
    Log::line(QStringLiteral("\t\terr: crash log upload answered %1").arg(upload.httpStatus()));
    return false;
  }
  return true;
}

void reportLogs(const QString& url, const QString& developerEmail) {
  const QStringList logs = QKCrashReporter::unreportedLogs();
  if (logs.isEmpty()) return;
  // Checked before the user is asked; the logs stay unmarked and are found again once an address
  // is set.
  if (url.isEmpty()) {
    Log::line("\t\terr: crash logs found, but there is no address to send them to");
    return;
  }
  const int answer = Alert::show(
      QStringLiteral("Crash Report"),
      QStringLiteral("ZAPH quit unexpectedly the last time it ran. Send the crash report to the "
                     "developer%1 so that the problem can be fixed?")
          .arg(developerEmail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(developerEmail)),
      {QStringLiteral("Send Report"), QStringLiteral("Don't Send")}, 0);
  for (const QString& log : logs) {
    // Answer 0 is the first button, "Send Report"; any other value declines every log in the list.
    // One failed upload does not stop the rest.
    if (answer != 0)
      markLog(log, kDeclinedSuffix);
    else if (uploadLog(log, url, developerEmail))
      markLog(log, kSentSuffix);
  }
}

}  // namespace

QKCrashReporter::QKCrashReporter() = default;
QKCrashReporter::~QKCrashReporter() = default;

QString QKCrashReporter::crashLogFolder() {
  return Paths::userDataDir() + QStringLiteral("/crash logs");
}

bool QKCrashReporter::installCrashHandler() {
  return CrashSignalHandler::install(crashLogFolder());
}

QStringList QKCrashReporter::unreportedLogs() {
  const QDir folder(crashLogFolder());
  QStringList logs;
  // QDir::Time puts the newest first, so Reversed gives oldest first. The pattern must match the
  // end of the name, which leaves out logs already marked.
  for (const QFileInfo& info :
       folder.entryInfoList({QStringLiteral("*") + CrashSignalHandler::kLogSuffix}, QDir::Files,
                            QDir::Time | QDir::Reversed))
    logs << info.absoluteFilePath();
  return logs;
}

void QKCrashReporter::setDelegate(QKCrashReporterDelegate* delegate) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->delegate = delegate;
}

void QKCrashReporter::setUploadURL(const QString& url) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->uploadURL = url;
}

void QKCrashReporter::setDeveloperEmail(const QString& email) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->developerEmail = email;
}

QString QKCrashReporter::uploadURL() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->uploadURL;
}

QString QKCrashReporter::developerEmail() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->developerEmail;
}

void QKCrashReporter::check() {
  // The thread gets copies and a weak pointer, never `this`, since the reporter may be gone before
  // the user answers.
  const std::weak_ptr<Shared> weak = shared_;
  const QString url = uploadURL();
  const QString email = developerEmail();
  // Detached: an upload may outlive the reporter; the delegate is then not
  // called, since it may be gone too.
  std::thread([weak, url, email] {
    // An exception leaving a thread function would terminate the process. Catching everything also
    // means the completion notice below is still sent.
    try {
      reportLogs(url, email);
    } catch (const std::exception& e) {
      Log::line(QStringLiteral("\t\terr: caught exception in crash reporter: %1").arg(e.what()));
    } catch (...) {
      Log::line("\t\terr: caught unknown exception in crash reporter");
    }
    MainThread::run([weak] {
      // Holding the block until the callback returns keeps it valid even if the delegate destroys
      // the reporter.
      const std::shared_ptr<Shared> shared = weak.lock();
      if (!shared) return;
      QKCrashReporterDelegate* delegate = nullptr;
      {
        std::lock_guard<std::mutex> lock(shared->mutex);
        delegate = shared->delegate;
      }
      // Called after the lock is released: the mutex is not recursive, so a delegate calling
      // setDelegate() or check() from here would otherwise deadlock.
      if (delegate) delegate->crashReporterCheckDone();
    });
  }).detach();
}

std::optional<QString> QKCrashReporter::consoleLogString() const {
  const QStringList lines = Log::recentLines();
  if (lines.isEmpty()) return std::nullopt;
  return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

std::optional<QVariantMap> QKCrashReporter::systemProfilerDict() const {
  return SystemProfiler().profile();
}
