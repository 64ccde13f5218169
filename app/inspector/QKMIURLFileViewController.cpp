/*
 * Builds the inspector pane for web entries and carries its edits through two stages. A change of
 * selection fills the widgets from the stored props of the inspected web entries; size and
 * check-box edits then go straight into each entry's pending props, while a typed address waits in
 * its field. Applying merges pending over stored props, hands over the address and posts a
 * notification for each entry that took its props. updateSelection has to run first, since it sets
 * the flag and the baseline text that decide whether an address counts as edited.
 */
#include "app/inspector/QKMIURLFileViewController.h"

#include "app/inspector/MICheckBox.h"
#include "app/inspector/MIPropValues.h"
#include "app/inspector/MediaInspector.h"
#include "app/sources/WebSourceRules.h"
#include "framework/media/CompositorInterface.h"
#include "framework/media/QKFileLoaderInterface.h"
#include "framework/media/QKURLFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "app/sources/SourcesNotifications.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

const QString QKMIURLFileViewController::kUseCustomResKey = QStringLiteral("useCustomResForURL");
const QString QKMIURLFileViewController::kHorResKey = QStringLiteral("urlHorRes");
const QString QKMIURLFileViewController::kVertResKey = QStringLiteral("urlVertRes");

namespace {

const QString kNoAddress = QStringLiteral("-");

// The pending values that differ from the stored ones.
QVariantMap editsOf(const QVariantMap& stored, const QVariantMap& pending) {
  // With 320 stored for the width, pending values of 320 for the width and 200 for the height give
  // only the height. A key that is not stored yet counts as an edit whatever its value.
  QVariantMap edits;
  for (auto it = pending.cbegin(); it != pending.cend(); ++it)
    if (!stored.contains(it.key()) || stored.value(it.key()) != it.value())
      edits.insert(it.key(), it.value());
  return edits;
}

}  // namespace

QKMIURLFileViewController::QKMIURLFileViewController(MediaInspector* inspector)
    : inspector_(inspector) {
  buildView();
}

// Does not delete the widget, which belongs to whoever placed it. The connections name this object
// as their context, so Qt drops them here and a view that outlives the pane cannot call back into
// it.
QKMIURLFileViewController::~QKMIURLFileViewController() = default;

void QKMIURLFileViewController::buildView() {
  view_ = new QWidget;
  auto* grid = new QGridLayout(view_);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->setVerticalSpacing(4);
  urlStringTextField_ = new QLineEdit;
  urlStringTextField_->setPlaceholderText(QStringLiteral("http://"));
  useURLResButton_ = new MICheckBox(QStringLiteral("Custom size"));
  urlHozResTextField_ = new QLineEdit;
  urlVertResTextField_ = new QLineEdit;
  for (QLineEdit* field : {urlHozResTextField_, urlVertResTextField_}) field->setFixedWidth(48);
  refreshButton_ = new QPushButton(QStringLiteral("Refresh Thumbnails"));

  grid->addWidget(new QLabel(QStringLiteral("Address")), 0, 0);
  grid->addWidget(urlStringTextField_, 0, 1, 1, 4);
  grid->addWidget(useURLResButton_, 1, 0);
  grid->addWidget(urlHozResTextField_, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("x")), 1, 2);
  grid->addWidget(urlVertResTextField_, 1, 3);
  grid->addWidget(refreshButton_, 2, 0, 1, 2, Qt::AlignLeft);
  grid->setColumnStretch(4, 1);
  grid->setRowStretch(3, 1);

  // editingFinished comes from Return or loss of focus, not from setText, so filling the fields in
  // updateSelection writes nothing pending. The address field has no connection because it is read
  // only when applying.
  connect(urlHozResTextField_, &QLineEdit::editingFinished, this,
          [this] { parameterChanged(urlHozResTextField_); });
  connect(urlVertResTextField_, &QLineEdit::editingFinished, this,
          [this] { parameterChanged(urlVertResTextField_); });
  connect(useURLResButton_, &QCheckBox::clicked, this, [this] { buttonUsed(); });
  connect(refreshButton_, &QPushButton::clicked, this, [this] { refreshThumbnails(); });
}

// Filters the inspector's files by dynamic cast, afresh on each call, so callers always work on
// the present selection. The shared pointers keep the entries alive while a caller walks them.
std::vector<std::shared_ptr<QKURLFile>> QKMIURLFileViewController::inspectedWebFiles() const {
  std::vector<std::shared_ptr<QKURLFile>> webs;
  for (const std::shared_ptr<QKFile>& file : inspector_->inspectedFiles())
    if (auto web = std::dynamic_pointer_cast<QKURLFile>(file)) webs.push_back(web);
  return webs;
}

// --- Showing ---------------------------------------------------------------------------------

void QKMIURLFileViewController::updateSelection() {
  int webs = 0, custom = 0, withAddress = 0;
  // The last entry that has a number wins: entries 640 and 800 wide show 800. The defaults stay
  // only if no entry has one.
  int width = kDefaultWidth, height = kDefaultHeight;
  QString address;
  for (const std::shared_ptr<QKURLFile>& file : inspectedWebFiles()) {
    ++webs;
    if (!file->urlString().isEmpty()) {
      address = file->urlString();
      ++withAddress;
    }
    const QVariantMap stored = file->movieProps();
    if (const auto w = MIProps::number(stored, kHorResKey)) width = int(*w);
    if (const auto h = MIProps::number(stored, kVertResKey)) height = int(*h);
    // An entry without the key counts as off, so together with one that is on it makes the box
    // mixed.
    if (stored.contains(kUseCustomResKey) && MIProps::flag(stored, kUseCustomResKey) == 1) ++custom;
  }
  // Only a lone entry's address may be edited: one typed address given to
  // several entries would merge them.
  urlStringInUse_ = webs == 1 && withAddress == 1;
  // The baseline for addressToApply: text equal to it is no edit.
  shownAddress_ = urlStringInUse_ ? address : QString();
  urlStringTextField_->setReadOnly(!urlStringInUse_);
  urlStringTextField_->setEnabled(urlStringInUse_);
  urlStringTextField_->setText(urlStringInUse_ ? address : kNoAddress);
  urlStringTextField_->setCursorPosition(0);  // the scheme and host show first
  // Of three entries, none custom gives 0, all three give 1 and two give -1 (mixed). Without any
  // web entry both counts are 0, and the first test makes it off.
  useURLResButton_->setState(custom == 0 ? 0 : custom == webs ? 1 : -1);
  urlHozResTextField_->setText(QString::asprintf("%d", width));
  urlVertResTextField_->setText(QString::asprintf("%d", height));
}

// --- Edits -----------------------------------------------------------------------------------

void QKMIURLFileViewController::parameterChanged(QLineEdit* sender) {
  QString key;
  if (sender == urlHozResTextField_)
    key = kHorResKey;
  else if (sender == urlVertResTextField_)
    key = kVertResKey;
  else
    return;
  bool ok = false;
  const int value = sender->text().trimmed().toInt(&ok);
  // Zero passes here; the props are validated again in storeProps before they reach the entry.
  if (!ok || value < 0) {
    Log::line(
        QStringLiteral("\t\terr: inspector: \"%1\" is not a size in pixels; the value is kept")
            .arg(sender->text()));
    return;
  }
  writePending(key, value);
}

void QKMIURLFileViewController::buttonUsed() {
  // A pending flag is only ever on or off, so a click that leaves the box in the mixed state is
  // taken as on for all the inspected entries.
  int state = useURLResButton_->state();
  if (state < 0) {
    useURLResButton_->setState(1);
    state = 1;
  }
  writePending(kUseCustomResKey, state);
}

void QKMIURLFileViewController::writePending(const QString& key, int value) {
  // One value goes to each inspected web entry, so an edit made over a mixed selection evens out
  // their differences. Entries for which the inspector gives no pending map are passed over.
  for (const std::shared_ptr<QKURLFile>& file : inspectedWebFiles())
    if (QVariantMap* pending = inspector_->pendingPropsFor(*file)) pending->insert(key, value);
}

void QKMIURLFileViewController::refreshThumbnails() {
  for (const std::shared_ptr<QKURLFile>& file : inspectedWebFiles()) {
    CompositorInterface* compositor = file->compositor();
    if (QKFileLoaderInterface* loader = compositor ? compositor->fileLoader() : nullptr)
      loader->createThumbnailForURLFile(file);
  }
}

// --- Apply -----------------------------------------------------------------------------------

// Only an edited address is applied: one stored long ago is kept as it is.
std::optional<QString> QKMIURLFileViewController::addressToApply() const {
  // Both "not edited" and "refused" return nullopt; only the refusal is logged.
  if (!urlStringInUse_ || urlStringTextField_->text() == shownAddress_) return std::nullopt;
  const std::optional<QString> address =
      WebSourceRules::addressFromTyped(urlStringTextField_->text());
  if (!address)
    Log::line(QStringLiteral(
        "\t\terr: inspector: an empty web address is not applied; the entry keeps its address"));
  return address;
}

void QKMIURLFileViewController::storeParamsForSelectedFiles() {
  const std::vector<std::shared_ptr<QKURLFile>> webs = inspectedWebFiles();
  if (webs.empty()) return;
  // Worked out once before the loop, so a refused address is logged once and does not stop the
  // props from being stored.
  const std::optional<QString> address = addressToApply();
  bool addressTaken = false;
  for (const std::shared_ptr<QKURLFile>& file : webs) {
    const QVariantMap* pending = inspector_->pendingPropsFor(*file);
    // An entry whose props are refused keeps its old address too, and no notification is posted
    // for it.
    if (!pending || !storeProps(*file, *pending)) continue;
    if (address) {
      takeAddress(*file, *address);
      addressTaken = true;
    }
    // Posted after both props and address are set, so observers read the new state.
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(SourcesNotifications::FileMoviePropsUpdated),
        static_cast<QKFile*>(file.get()));
  }
  if (addressTaken) {
    // The applied address may differ from the typed text by an added scheme. Field and baseline
    // both take the final form; otherwise the next apply would see an edit again.
    shownAddress_ = *address;
    urlStringTextField_->setText(*address);
    urlStringTextField_->setCursorPosition(0);
  }
}

bool QKMIURLFileViewController::storeProps(QKURLFile& file, const QVariantMap& pending) {
  QVariantMap merged = file.movieProps();
  QString reason;
  // Only real changes are validated, so an odd value stored earlier does not block an unrelated
  // edit. The merge below keeps stored keys that have no pending value.
  if (!MIProps::validate(editsOf(merged, pending), &reason)) {
    Log::line(QStringLiteral("\t\terr: inspector: the settings of \"%1\" were not applied: %2")
                  .arg(file.name(), reason));
    return false;
  }
  for (auto it = pending.cbegin(); it != pending.cend(); ++it) merged.insert(it.key(), it.value());
  file.setMovieProps(merged);
  return true;
}

// An entry still named after its old address is named after the new one.
void QKMIURLFileViewController::takeAddress(QKURLFile& file, const QString& address) {
  // Read before setUrlString replaces it, as the name test needs the old address. The test looks
  // at the text in the name field: if that still equals the old last component, field and entry
  // are renamed together. An entry that had no address is never renamed.
  const QString old = file.urlString();
  QLineEdit* nameField = inspector_->editableTextField();
  if (!old.isEmpty() && nameField && nameField->text() == QKURLFile::lastPathComponent(old)) {
    const QString name = QKURLFile::lastPathComponent(address);
    nameField->setText(name);
    file.setName(name);
  }
  file.setUrlString(address);
}
