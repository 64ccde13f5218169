/*
 * Shows what is being loaded, with a busy bar and a Cancel button. `setLines` stores the newest
 * text at once, while the labels are redrawn through a timer that `showLines` renews as long as
 * text keeps changing. `start` and `stop` bracket a load, and `stop` also clears the timer's state
 * for the next one.
 */
#include "app/shell/ProjectLoadingPanel.h"

#include "platform/foundation/MainThread.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace {
constexpr double kLinesShownEverySeconds = 0.1;
}

ProjectLoadingPanel::ProjectLoadingPanel(std::function<void()> cancel, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("loadingPanel"));
  // Closing this panel must not quit the program when it is the last window open.
  setAttribute(Qt::WA_QuitOnClose, false);
  auto* layout = new QVBoxLayout(this);
  title_ = new QLabel(this);
  QFont bold = title_->font();
  bold.setBold(true);
  title_->setFont(bold);
  descriptionLabel_ = new QLabel(this);
  descriptionLabel_->setObjectName(QStringLiteral("loadingDescriptionTextField"));
  descriptionLabel_->setMinimumWidth(320);
  countLabel_ = new QLabel(this);
  countLabel_->setObjectName(QStringLiteral("loadingCountTextField"));
  indicator_ = new QProgressBar(this);
  indicator_->setObjectName(QStringLiteral("loadingProgressIndicator"));
  indicator_->setTextVisible(false);
  cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancelButton_->setObjectName(QStringLiteral("cancelFileLoadingButton"));
  // Only calls back; the panel stays up until `stop`.
  connect(cancelButton_, &QPushButton::clicked, this, [cancel = std::move(cancel)] {
    if (cancel) cancel();
  });
  layout->addWidget(title_);
  layout->addWidget(descriptionLabel_);
  layout->addWidget(countLabel_);
  layout->addWidget(indicator_);
  layout->addWidget(cancelButton_, 0, Qt::AlignRight);
}

void ProjectLoadingPanel::setTitle(const QString& title) {
  title_->setText(title);
  setWindowTitle(title);
}

void ProjectLoadingPanel::setLines(const QString& description, const QString& count) {
  description_ = description;
  count_ = count;
  showLinesSoon();
}

QString ProjectLoadingPanel::title() const { return title_->text(); }
QString ProjectLoadingPanel::description() const { return description_; }
QString ProjectLoadingPanel::count() const { return count_; }

// The loader names each file as it takes it up, hundreds a second in a
// large set: drawn for each, the panel took half the main thread's time
// opening 10,000 files. The first line shows at once, then the latest at
// most every tenth of a second while lines keep coming.
void ProjectLoadingPanel::showLinesSoon() {
  linesChanged_ = true;
  if (!showing_) showLines();
}

void ProjectLoadingPanel::showLines() {
  // `showing_` means a timed call is pending. If A comes at 0 s, B at 0.03 and C at 0.06, A is
  // drawn at once, C at 0.1, and the call at 0.2 finds nothing new and lets the timer lapse.
  showing_ = linesChanged_;
  if (!std::exchange(linesChanged_, false)) return;
  descriptionLabel_->setText(description_);
  countLabel_->setText(count_);
  MainThread::runLater(this, lifetime_, kLinesShownEverySeconds, [this] { showLines(); });
}

void ProjectLoadingPanel::start() {
  setLines(QStringLiteral("Preparing to load files..."),
           QStringLiteral("Estimating file count..."));
  // An empty range makes QProgressBar run as a busy indicator.
  indicator_->setRange(0, 0);
  show();
  raise();
}

void ProjectLoadingPanel::stop() {
  // The flags must be reset along with the cancelled call: with `showing_` left true and no call
  // pending, later lines would not be drawn.
  MainThread::cancel(this);
  showing_ = linesChanged_ = false;
  indicator_->setRange(0, 1);
  indicator_->setValue(0);
  close();
}
