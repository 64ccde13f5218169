/*
 * Lists incoming OSC values as lines of text in a palette window while a check box is on.
 * oscReceivedNotification formats each value on the input thread and appends it to a bounded queue
 * in the inbox, then refresh rebuilds the whole label from that queue on the main thread. The
 * check box itself holds the on/off state, which checkBoxUsed reads after each toggle.
 */
#include "app/plugins/monitors/OSCDisplay.h"

#include "app/plugins/manager/BuiltInPlugins.h"
#include "framework/datasource/DataSource.h"
#include "framework/datasource/InputNotifications.h"
#include "framework/toolkit/QKWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "platform/foundation/MainThread.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

#include <deque>
#include <mutex>

const QString OSCDisplay::kTypeName = QStringLiteral("OSCDisplay");
ZAPH_BUILT_IN_PLUGIN(OSCDisplay);

// The lines the OSC thread leaves for the main thread, oldest first.
struct OSCDisplayInbox {
  mutable std::mutex mutex;
  // Keeps its lines after a refresh, because each refresh writes the full text again.
  std::deque<QString> lines;  // under mutex
};

OSCDisplay::OSCDisplay(const QString& type, const QString& name, std::int32_t uniqueID)
    : QKPlugin(type, name, uniqueID),
      inbox_(std::make_shared<OSCDisplayInbox>()),
      detect_(this, QString::fromLatin1(InputNotifications::OSCDetect)) {}

OSCDisplay::~OSCDisplay() {
  if (!deleted()) prepareToBeDeleted();
}

PluginClass OSCDisplay::pluginClass() {
  return PluginClass::of<OSCDisplay>(&OSCDisplay::buildWindow);
}

std::unique_ptr<QWidget> OSCDisplay::buildWindow(QObject* owner) {
  auto window = std::make_unique<QKWindow>(QRectF(360, 300, 220, 250));
  auto* content = new QKWindowContentView;
  window->setContentView(content);
  auto* self = qobject_cast<OSCDisplay*>(owner);
  if (!self) return window;
  QWidget* body = content->body();
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(6, 2, 6, 4);
  column->setSpacing(2);
  // Drawn from the body's palette, as ZAPH's other check boxes are: a style
  // sheet of its own would bring back Qt's light box.
  self->checkBox_ = new QCheckBox(QStringLiteral("on"), body);
  QFont font = self->checkBox_->font();
  font.setPixelSize(11);
  self->checkBox_->setFont(font);
  column->addWidget(self->checkBox_);
  self->textField_ = new QLabel(body);
  self->textField_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  self->textField_->setStyleSheet(QStringLiteral("color: white; font-size: 10px"));
  // Names are shown literally. QLabel's default format would guess, and could render a name that
  // looks like markup as rich text.
  self->textField_->setTextFormat(Qt::PlainText);
  column->addWidget(self->textField_, 1);
  return window;
}

void OSCDisplay::awakeFromNib() {
  QKPlugin::awakeFromNib();
  if (checkBox_) connect(checkBox_, &QCheckBox::toggled, this, [this] { checkBoxUsed(); });
}

void OSCDisplay::prepareToBeDeleted() {
  if (deleted()) return;
  // Detection stops before the lifetime that the refreshes are posted with ends, and the base
  // class goes last.
  detect_.close();
  lifetime_.end();
  QKPlugin::prepareToBeDeleted();
}

void OSCDisplay::checkBoxUsed() {
  if (!checkBox_) return;
  if (checkBox_->isChecked())
    detect_.turnOn([this](const Notification& n) { oscReceivedNotification(n); });
  else
    detect_.turnOff();
}

// OSC input thread.
void OSCDisplay::oscReceivedNotification(const Notification& notification) {
  const QVariant stored =
      notification.userInfo.value(QString::fromLatin1(InputNotifications::DataSourceKey));
  // A missing key yields an invalid variant, which fails this test. A convertible variant can
  // still hold a null pointer, hence the second check below.
  if (!stored.canConvert<std::shared_ptr<DataSource>>()) return;
  const auto source = stored.value<std::shared_ptr<DataSource>>();
  if (!source) return;
  // Both parts go in through one arg call, so a name that contains "%2" stays as it is; chained
  // calls would fill it in. "%f" prints six decimals, so 0.5 reads "0.500000".
  const QString line = QStringLiteral("%1 - %2").arg(
      source->sourceName(), QString::asprintf("%f", double(source->value())));
  {
    std::lock_guard<std::mutex> lock(inbox_->mutex);
    // Added first and trimmed after: a 17th line pushes out the oldest and 16 remain.
    inbox_->lines.push_back(line);
    while (inbox_->lines.size() > std::size_t(kMaxLines)) inbox_->lines.pop_front();
  }
  MainThread::coalesce(inbox_.get(), lifetime_, [this] { refresh(); });
}

void OSCDisplay::refresh() {
  QStringList newestFirst;
  {
    std::lock_guard<std::mutex> lock(inbox_->mutex);
    // Walks the queue backwards to put the newest line on top. The strings are copied under the
    // lock, and the label is written after it is released.
    for (auto it = inbox_->lines.rbegin(); it != inbox_->lines.rend(); ++it) newestFirst << *it;
  }
  ++refreshCount_;
  if (textField_) textField_->setText(newestFirst.join(QLatin1Char('\n')));
}

QString OSCDisplay::text() const { return textField_ ? textField_->text() : QString(); }

QStringList OSCDisplay::lines() const {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  return QStringList(inbox_->lines.begin(), inbox_->lines.end());
}

QVariantMap OSCDisplay::createSnapshot() const {
  const QVariantMap super = QKPlugin::createSnapshot();
  // An empty base snapshot gives an empty result rather than a map wrapped round nothing, so the
  // caller can still test it with isEmpty.
  if (super.isEmpty()) return {};
  return {{kSuperSnap, super}};
}

void OSCDisplay::loadSnapshot(const QVariantMap& snapshot) {
  const QVariant super = snapshot.value(kSuperSnap);
  if (super.typeId() == QMetaType::QVariantMap) QKPlugin::loadSnapshot(super.toMap());
}
