/*
 * Collects a bug report in a dialog and posts it as a web form. Submitting gathers the texts, the
 * project and the host's details into a `Job` on the main thread; a worker then reads or
 * serializes the project, checks its size and sends it. The outcome is posted back to the main
 * thread. Each send has its own abort flag and generation number, so a cancelled one can stop
 * early and its late answer is ignored. A project that is too large goes back to the user, who can
 * have the same job sent without it.
 */
#include "app/shell/QKBugReporter.h"

#include "app/shell/BugReporterDescriptionField.h"
#include "app/shell/BugReporterEmailField.h"
#include "app/shell/InternetCheck.h"
#include "app/shell/QKBugReporterHost.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/WorkerPool.h"
#include "platform/net/QKCURLDL.h"
#include "platform/foundation/UserFile.h"

#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

const QString QKBugReporter::kAddressKey = QStringLiteral("bugReportURL");
const QString QKBugReporter::kEmailKey = QStringLiteral("bugReportEmail");
const QString QKBugReporter::kServicePath = QStringLiteral("/manualBugReporter.php");
const QString QKBugReporter::kCurrentProject = QStringLiteral("<Current Project>");

// Everything one send needs, so the worker reads no widgets and asks the host nothing. It is
// shared between the threads in turn: the main thread fills it, and touches it again only after
// the worker has handed it back.
struct QKBugReporter::Job {
  QString address;
  double connectTimeout = 0;
  double totalTimeout = 0;
  BugReportForm::Inputs inputs;
  QString projectFile;                     // a chosen file to read
  std::optional<QVariantMap> projectDict;  // or the open project to write
  std::shared_ptr<std::atomic<bool>> abort;
  // Compared with `generation_` on the main thread before an answer is used.
  int generation = 0;
};

QKBugReporter::QKBugReporter(QKBugReporterHost* host, QObject* parent)
    : QObject(parent), host_(host) {
  buildWindow();
}

QKBugReporter::~QKBugReporter() {
  // Ended first so that answers already posted are dropped; the abort flag then tells a transfer
  // still running to stop.
  lifetime_.end();
  abort_->store(true);
  if (browsePanel_) delete browsePanel_.data();
}

void QKBugReporter::buildWindow() {
  panel_ = std::make_unique<QDialog>();
  panel_->setObjectName(QStringLiteral("bugReporterWindow"));
  panel_->setWindowTitle(QStringLiteral("Report a Bug"));
  panel_->setWindowModality(Qt::ApplicationModal);
  panel_->resize(520, 420);
  auto* layout = new QVBoxLayout(panel_.get());
  layout->addWidget(
      new QLabel(QStringLiteral("Tell us what happened and what you were doing when it happened."),
                 panel_.get()));
  auto* form = new QGridLayout;
  form->addWidget(new QLabel(QStringLiteral("Your e-mail address:"), panel_.get()), 0, 0);
  emailField_ = new BugReporterEmailField(panel_.get());
  emailField_->setObjectName(QStringLiteral("bugEmailField"));
  form->addWidget(emailField_, 0, 1);
  layout->addLayout(form);
  layout->addWidget(new QLabel(QStringLiteral("Description:"), panel_.get()));
  descriptionField_ = new BugReporterDescriptionField(panel_.get());
  descriptionField_->setObjectName(QStringLiteral("bugDescriptionField"));
  layout->addWidget(descriptionField_, 1);

  includeButton_ = new QCheckBox(QStringLiteral("Include a project file"), panel_.get());
  layout->addWidget(includeButton_);
  auto* project = new QHBoxLayout;
  pathField_ = new QLineEdit(kCurrentProject, panel_.get());
  pathField_->setReadOnly(true);
  browseButton_ = new QPushButton(QStringLiteral("Browse…"), panel_.get());
  // Buttons in a QDialog are auto-default unless told otherwise, and Return in the e-mail field
  // would then press one of them.
  browseButton_->setAutoDefault(false);
  project->addWidget(pathField_, 1);
  project->addWidget(browseButton_);
  layout->addLayout(project);

  statusField_ = new QLabel(panel_.get());
  statusField_->setObjectName(QStringLiteral("bugReportStatus"));
  statusField_->setWordWrap(true);
  layout->addWidget(statusField_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancelButton_ = new QPushButton(QStringLiteral("Cancel"), panel_.get());
  cancelButton_->setAutoDefault(false);
  sendButton_ = new QPushButton(QStringLiteral("Send Bug Report"), panel_.get());
  sendButton_->setAutoDefault(false);
  buttons->addWidget(cancelButton_);
  buttons->addWidget(sendButton_);
  layout->addLayout(buttons);

  connect(includeButton_, &QCheckBox::clicked, this, [this] { includeBugReportProjectClicked(); });
  connect(browseButton_, &QPushButton::clicked, this, [this] { browseBugReportProjectClicked(); });
  connect(sendButton_, &QPushButton::clicked, this, [this] { submitBugReportClicked(); });
  connect(cancelButton_, &QPushButton::clicked, this, [this] { cancelBugReportClicked(); });
  // Escape and the window's close box arrive here, and so stop a running send just as the Cancel
  // button does.
  connect(panel_.get(), &QDialog::rejected, this, [this] { cancelBugReportClicked(); });
}

// An address that names a path of its own is used as it stands; a bare site gets the service's
// path added. Empty means nothing is configured, which `submitBugReportClicked` reports.
QString QKBugReporter::reportAddress() {
  const QString site = InternetCheck::configuredAddress(kAddressKey);
  if (site.isEmpty()) return {};
  const QUrl url(site);
  if (url.path().isEmpty() || url.path() == QStringLiteral("/")) return site + kServicePath;
  return site;
}

void QKBugReporter::beginBugReport() {
  // Widgets belong to the main thread; a caller on another one waits until the window is up.
  if (!MainThread::isMainThread()) {
    MainThread::runAndWait([this] { beginBugReport(); });
    return;
  }
  includeButton_->setChecked(true);
  pathField_->setEnabled(true);
  browseButton_->setEnabled(true);
  pathField_->setText(kCurrentProject);
  bugReportProjectFile_.clear();
  // While a report is still going out, its status line stays.
  if (!sending_) showStatus(QString());
  const QString email = UserDefaults::standard().stringValue(kEmailKey);
  // With the address already known, typing starts in the description. Without a stored one the
  // field keeps what it holds.
  if (!email.isEmpty()) {
    emailField_->setText(email);
    descriptionField_->setFocus();
  }
  panel_->show();
  panel_->raise();
  panel_->activateWindow();
}

void QKBugReporter::includeBugReportProjectClicked() {
  const bool on = includeButton_->isChecked();
  pathField_->setEnabled(on);
  browseButton_->setEnabled(on);
}

void QKBugReporter::browseBugReportProjectClicked() {
  if (browsePanel_) delete browsePanel_.data();
  auto* dialog =
      new QFileDialog(panel_.get(), QStringLiteral("Locate the project file you want to send"));
  dialog->setObjectName(QStringLiteral("bugReportBrowsePanel"));
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setOption(QFileDialog::DontResolveSymlinks);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setNameFilter(QStringLiteral("ZAPH projects (*.zaph)"));
  dialog->setWindowModality(Qt::WindowModal);
  // The dialog is still emitting its own signal here, so it is deleted later rather than on the
  // spot.
  connect(dialog, &QFileDialog::finished, this, [this, dialog](int result) {
    browseBugReportProjectEnded(result, dialog->selectedFiles());
    dialog->deleteLater();
  });
  browsePanel_ = dialog;
  dialog->open();
}

void QKBugReporter::browseBugReportProjectEnded(int returnCode, const QStringList& paths) {
  if (returnCode != QDialog::Accepted || paths.isEmpty()) return;
  bugReportProjectFile_ = paths.first();
  // An early check on the file's size, so the user hears of it while choosing. `prepareOnWorker`
  // checks again on the actual bytes, since the file may have grown and the open project has no
  // size until it is serialized.
  if (!BugReportForm::chosenFileAccepted(QFileInfo(bugReportProjectFile_).size())) {
    Log::line(QStringLiteral("\t\tselected project too large for upload"));
    bugReportProjectFile_.clear();
    Alert::show(QStringLiteral("The project you selected was too large to upload."),
                QStringLiteral("Please choose a different file to send."),
                {QStringLiteral("Okay")});
    return;
  }
  pathField_->setText(bugReportProjectFile_);
}

void QKBugReporter::submitBugReportClicked() {
  if (sending_) return;
  const QString email = emailField_->text();
  // Kept even if the send then fails, so the address is filled in next time.
  UserDefaults::standard().setValue(kEmailKey, email);
  auto job = std::make_shared<Job>();
  job->address = reportAddress();
  if (job->address.isEmpty()) {
    showStatus(QStringLiteral("No bug-report address is configured (user default \"%1\"): the "
                              "report was not sent.")
                   .arg(kAddressKey));
    return;
  }
  job->connectTimeout = connectTimeout_;
  job->totalTimeout = totalTimeout_;
  job->inputs.email = email;
  job->inputs.description = descriptionField_->toPlainText();
  job->inputs.version = host_->bundleVersion();
  if (includeButton_->isChecked()) {
    if (!bugReportProjectFile_.isEmpty()) {
      // A chosen file that has gone is only logged, and the report goes without a project; the
      // open one is not put in its place.
      if (QFileInfo::exists(bugReportProjectFile_))
        job->projectFile = bugReportProjectFile_;
      else
        Log::line(QStringLiteral("err: specified project file did not exist"));
    } else {
      // When the host is not ready, nothing is sent and the window stays as it was.
      if (!host_->readyToCreateProjectDictionary()) return;
      // The dictionary is made here, on the main thread; turning it into bytes is left to the
      // worker.
      job->projectDict = host_->createProjectFileDictionary();
      if (!job->projectDict) Log::line(QStringLiteral("err: the project could not be made"));
    }
  }
  job->inputs.console = host_->consoleLogString();
  job->inputs.profile = host_->systemProfilerDict();
  // A new flag for each send: clearing the old one instead would let a cancelled transfer that is
  // still winding down carry on.
  abort_ = std::make_shared<std::atomic<bool>>(false);
  job->abort = abort_;
  // If send 1 is cancelled the number becomes 2, and the next send is 3; a late answer to 1
  // matches neither.
  job->generation = ++generation_;
  setEnabledWhileSending(true);
  showStatus(QStringLiteral("Sending the report…"));
  prepareOnWorker(job);
}

void QKBugReporter::prepareOnWorker(std::shared_ptr<Job> job) {
  // `alive` guards what is posted back: once the reporter's lifetime has ended, the posted calls,
  // which use `this`, are dropped.
  const bool posted = WorkerPool::shared().post([this, alive = lifetime_.weak(), job] {
    std::optional<QByteArray> data;
    // At most one of the two sources is set. If neither is, or reading or serializing fails,
    // `data` stays empty and the report goes without a project.
    if (!job->projectFile.isEmpty()) {
      const UserFile::Read file = UserFile::readAll(job->projectFile);
      if (file.ok())
        data = file.bytes;
      else
        Log::line(QStringLiteral("err: could not read the project file %1").arg(file.error));
    } else if (job->projectDict) {
      QString error;
      data = BugReportForm::serializeProject(*job->projectDict, &error);
      if (!data) Log::line(QStringLiteral("err: %1").arg(error));
    }
    if (data && !BugReportForm::projectDataSendable(data->size())) {
      Log::line(QStringLiteral("err: Project file too big for upload"));
      // The question needs the main thread, so the worker ends here and `projectTooLarge` decides
      // whether a second pass is posted.
      MainThread::post(alive, [this, job] { projectTooLarge(job); });
      return;
    }
    job->inputs.projectData = std::move(data);
    const Outcome outcome = send(*job, *job->abort);
    MainThread::post(alive, [this, job, outcome] {
      if (job->generation == generation_) finished(outcome);
    });
  });
  // No worker will answer in this case, so the failure is reported directly, which also makes the
  // buttons usable again.
  if (!posted) finished({false, QStringLiteral("the program is busy or quitting")});
}

void QKBugReporter::projectTooLarge(std::shared_ptr<Job> job) {
  if (job->generation != generation_) return;
  const int answer =
      Alert::show(QStringLiteral("The project included was too large to upload."),
                  QStringLiteral("Please choose a different file to send."),
                  {QStringLiteral("Send Bug Report Anyway"), QStringLiteral("Cancel")}, 0);
  // 0 is the first button, "Send Bug Report Anyway". Any other answer ends the send but leaves the
  // window open with its text.
  if (answer != 0) {
    Log::line(QStringLiteral("\t\tuser cancelled bug report because the project was too big"));
    setEnabledWhileSending(false);
    showStatus(QString());
    return;
  }
  Log::line(QStringLiteral("\t\tuser sending bug report without project file"));
  // With both sources cleared, the second pass has no data to measure and can't come back here.
  // The job keeps its abort flag and generation, so Cancel still works on it.
  job->projectFile.clear();
  job->projectDict.reset();
  prepareOnWorker(job);
}

QKBugReporter::Outcome QKBugReporter::send(const Job& job, const std::atomic<bool>& abort) {
  QKCURLDL download(job.address);
  download.setConnectTimeout(job.connectTimeout);
  download.setTimeout(job.totalTimeout);
  // The download gets only the flag's address; the job, held by the worker's closure, keeps the
  // flag in existence until `perform` returns.
  download.setAbortFlag(&abort);
  if (!BugReportForm::attach(download, BugReportForm::parts(job.inputs)))
    return {false, QStringLiteral("the form could not be made")};
  if (!download.perform())
    return {false, download.errorString().isEmpty() ? QStringLiteral("no answer came back")
                                                    : download.errorString()};
  const long status = download.httpStatus();
  // A completed transfer is not enough: 200 or 204 counts as sent, while 302 or 404 becomes "the
  // server answered 404" or the like.
  if (status >= 200 && status < 300) return {true, {}};
  return {false, QStringLiteral("the server answered %1").arg(status)};
}

void QKBugReporter::finished(const Outcome& outcome) {
  setEnabledWhileSending(false);
  if (!outcome.sent) {
    Log::line(QStringLiteral("\terr: bug report not sent: %1").arg(outcome.reason));
    showStatus(QStringLiteral("The report was not sent: %1. Your text is kept; try again later.")
                   .arg(outcome.reason));
    return;
  }
  showStatus(QString());
  UserDefaults::standard().synchronize();
  panel_->hide();
}

void QKBugReporter::cancelBugReportClicked() {
  if (sending_) {
    // Both steps are needed: the flag stops a transfer under way, and the new generation discards
    // an answer that was already posted or gets through regardless.
    abort_->store(true);
    ++generation_;
    setEnabledWhileSending(false);
  }
  showStatus(QString());
  panel_->hide();
}

void QKBugReporter::setEnabledWhileSending(bool sending) {
  sending_ = sending;
  sendButton_->setEnabled(!sending);
  // Browse comes back only if a project is to be included, the same rule as in
  // `includeBugReportProjectClicked`. Cancel is left alone, so a send can be stopped.
  browseButton_->setEnabled(!sending && includeButton_->isChecked());
  includeButton_->setEnabled(!sending);
}

void QKBugReporter::showStatus(const QString& text) { statusField_->setText(text); }
