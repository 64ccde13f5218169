/*
 * Answers what a page asks for with a refusal, so that no request waits for a user. The
 * constructor first sets the engine's own limits, then connects handlers to the request signals;
 * the overrides further down answer the calls the engine makes directly, such as those for windows
 * and dialogs. Refusals to be logged go through `refused`, and cancelled log-ins are announced by
 * signal.
 */
#include "platform/web/WebPage.h"

#include "platform/foundation/Log.h"

#include <QAuthenticator>
#include <QWebEngineCertificateError>
#include <QWebEngineClientCertificateSelection>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineQuotaRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineSettings>

WebPage::WebPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
  holdBack();
  refuseRequests();
}

void WebPage::holdBack() {
  QWebEngineSettings* s = settings();
  // Scripts may ask for windows, so that every request reaches createWindow,
  // which refuses it (and logs).
  s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
  s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
  s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
  s->setAttribute(QWebEngineSettings::AllowWindowActivationFromJavaScript, false);
  s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
  s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
  s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, true);
  // A failed load leaves an empty page rather than the engine's error page.
  s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
  // Scroll bars would otherwise be drawn into a picture taken of the view.
  s->setAttribute(QWebEngineSettings::ShowScrollBars, false);
  setAudioMuted(true);
}

void WebPage::refuseRequests() {
  connect(this, &QWebEnginePage::featurePermissionRequested, this,
          [this](const QUrl& origin, Feature feature) {
            refused(QStringLiteral("permission %1").arg(int(feature)), origin);
            // The page's request stays open until it is answered, so the denial must be sent and
            // not just logged.
            setFeaturePermission(origin, feature, PermissionDeniedByUser);
          });
  connect(this, &QWebEnginePage::certificateError, this,
          [this](const QWebEngineCertificateError& error) {
            refused(QStringLiteral("a bad certificate (%1)").arg(error.description()), error.url());
            // The signal hands over a const reference and rejectCertificate() is not const, so it
            // is called on a copy; copies stand for the same error, and the rejection reaches the
            // engine.
            auto rejected = error;
            rejected.rejectCertificate();
          });
  connect(this, &QWebEnginePage::selectClientCertificate, this,
          [](QWebEngineClientCertificateSelection selection) { selection.selectNone(); });
  connect(this, &QWebEnginePage::fullScreenRequested, this,
          [](QWebEngineFullScreenRequest request) { request.reject(); });
  connect(this, &QWebEnginePage::quotaRequested, this,
          [](QWebEngineQuotaRequest request) { request.reject(); });
  connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
          [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
  connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
          [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
  connect(this, &QWebEnginePage::authenticationRequired, this,
          [this](const QUrl& url, QAuthenticator* authenticator) {
            *authenticator = QAuthenticator();  // a null authenticator cancels
            Q_EMIT authenticationRefused(url);
          });
  connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
          [this](const QUrl& url, QAuthenticator* authenticator, const QString&) {
            *authenticator = QAuthenticator();
            // The signal carries the address requested, not the proxy's, whose name is left
            // unused.
            Q_EMIT authenticationRefused(url);
          });
  connect(this, &QWebEnginePage::renderProcessTerminated, this,
          [this](RenderProcessTerminationStatus status, int exitCode) {
            // A renderer that ends normally is not logged. Other endings are logged and no more:
            // the page is not reloaded here.
            if (status == NormalTerminationStatus) return;
            Log::line(QStringLiteral("\t\terr: web page %1: its renderer ended (status %2, "
                                     "exit code %3)")
                          .arg(url().toDisplayString(), QString::number(int(status)),
                               QString::number(exitCode)));
          });
}

void WebPage::refused(const QString& what, const QUrl& origin) {
  // The first argument is the kind that the log limits by. It holds no origin, so alerts from two
  // sites count as one kind, while permissions with different numbers count apart.
  Log::limited(
      QStringLiteral("web page refused ") + what,
      QStringLiteral("\t\terr: web page %1: %2 refused").arg(origin.toDisplayString(), what));
}

QWebEnginePage* WebPage::createWindow(WebWindowType) {
  refused(QStringLiteral("a new window"), url());
  return nullptr;
}

QStringList WebPage::chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) {
  refused(QStringLiteral("a file chooser"), url());
  // An empty list means that no file was chosen, as if the user had cancelled.
  return {};
}

// The base class would show a dialog and wait; it is not called, so the script goes on at once.
void WebPage::javaScriptAlert(const QUrl& securityOrigin, const QString&) {
  refused(QStringLiteral("an alert"), securityOrigin);
}

bool WebPage::javaScriptConfirm(const QUrl& securityOrigin, const QString&) {
  refused(QStringLiteral("a confirmation"), securityOrigin);
  return false;
}

bool WebPage::javaScriptPrompt(const QUrl& securityOrigin, const QString&, const QString&,
                               QString*) {
  refused(QStringLiteral("a prompt"), securityOrigin);
  // False reads as Cancel: the script gets null, and the result string is left as it was.
  return false;
}

void WebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                       const QString&) {
  // A page's console is not ours to print.
}
