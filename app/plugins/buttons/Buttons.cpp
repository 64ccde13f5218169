/*
 * Runs a bank of buttons, each paired with a data source in the plug-in's tree, and keeps buttons,
 * sources, grid and options list in step. A toggle's source sits directly under the window title
 * and a momentary button's under the hidden holder, so a change of name or kind also moves the
 * source. Clicks come back through the cell's action, which looks the source up by path and writes
 * to it. Snapshots rebuild the buttons one by one, and teardown removes them before the holders.
 */
#include "app/plugins/buttons/Buttons.h"

#include "app/plugins/buttons/ButtonButton.h"
#include "app/plugins/buttons/ButtonGridLayout.h"
#include "app/plugins/buttons/ButtonListController.h"
#include "app/plugins/manager/BuiltInPlugins.h"
#include "framework/controls/QKButtonManager.h"
#include "framework/controls/QKSliderManager.h"
#include "framework/datasource/DSFloatInfrequent.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/DataSourceHolder.h"
#include "framework/datasource/DataSourceNotifications.h"
#include "framework/toolkit/PaletteGeometry.h"
#include "framework/toolkit/QKNSTableView.h"
#include "framework/toolkit/QKScrollView.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "framework/toolkit/ButtonManagerClient.h"
#include "framework/toolkit/SliderManagerClient.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

const QString Buttons::kTypeName = QStringLiteral("Buttons");
ZAPH_BUILT_IN_PLUGIN(Buttons);
const QString Buttons::kHidden = QStringLiteral("hidden");

namespace {

// These keys are written into snapshots, so changing one leaves its value in existing snapshots
// unread.
const QString kButtonArray = QStringLiteral("buttonArray");
const QString kButtonCount = QStringLiteral("buttonCount");
const QString kButtonHeight = QStringLiteral("buttonHeight");
const QString kColumns = QStringLiteral("columns");
const QString kButonName = QStringLiteral("butonName");  // sic: the stored key
const QString kButtonType = QStringLiteral("buttonType");
const QString kTitle = QStringLiteral("title");

constexpr int kMomentary = 0;
constexpr int kToggle = 1;

// Null for a missing source as well as for one of another class, so callers need a single check.
DSFloatFrequent* floatSource(const std::shared_ptr<DataSource>& source) {
  return dynamic_cast<DSFloatFrequent*>(source.get());
}

}  // namespace

Buttons::Buttons(const QString& type, const QString& name, std::int32_t uniqueID)
    : BankPlugin(type, name, uniqueID),
      listController_(std::make_unique<ButtonListController>(this)) {
  // The plug-in's own holder goes in first, since the path of the hidden one runs through it.
  if (DataSourceController* dsc = dataSourceController()) {
    dsc->setDataSource(DataSourceHolder::createWithName(name, DSType::UntickedHolder), {name});
    dsc->setDataSource(DataSourceHolder::createWithName(kHidden, DSType::InputHolder),
                       {name, kHidden});
  }
}

Buttons::~Buttons() {
  // Has to happen in this destructor: once the base destructor runs, a virtual call no longer
  // reaches this class's override.
  if (!deleted()) prepareToBeDeleted();
}

PluginClass Buttons::pluginClass() { return PluginClass::of<Buttons>(&Buttons::buildWindow); }

// --- Window --------------------------------------------------------------------------------

std::unique_ptr<QWidget> Buttons::buildWindow(QObject* owner) {
  // Comes first because the scroll view and list view adjusted below are used without a null
  // check.
  std::unique_ptr<QWidget> window = buildBankWindow(owner, QRectF(320, 320, 200, 140));
  if (auto* self = qobject_cast<Buttons*>(owner)) {
    // The document is laid out as wide as the viewport, so there is nothing to scroll sideways.
    self->scrollView()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    self->listView()->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  }
  return window;
}

void Buttons::buildSheetRows(QVBoxLayout* column) {
  const auto sliderRow = [&](const QString& title, int low, int high, int value) {
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(title);
    label->setStyleSheet(QStringLiteral("color: white"));
    row->addWidget(label);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(low, high);
    slider->setValue(value);
    row->addWidget(slider, 1);
    column->addLayout(row);
    return slider;
  };
  buttonHeightSlider_ = sliderRow(QStringLiteral("Height"), 12, 80, buttonHeight_);
  columnsSlider_ = sliderRow(QStringLiteral("Columns"), 1, kMaxColumns, columns_);
  // Connected after the sliders have their starting values, so building the rows does not call the
  // handlers.
  connect(buttonHeightSlider_, &QSlider::valueChanged, this,
          [this](int value) { buttonHeightSliderUsed(value); });
  connect(columnsSlider_, &QSlider::valueChanged, this,
          [this](int value) { columnsSliderUsed(value); });
}

QAbstractItemModel* Buttons::listModel() const { return listController_.get(); }

void Buttons::reloadList() { listController_->reload(); }

void Buttons::awakeFromNib() {
  BankPlugin::awakeFromNib();
  if (!documentView()) return;
  // A new bank starts with two momentary buttons; loading a snapshot removes them again.
  createButton();
  createButton();
}

// --- Grid ----------------------------------------------------------------------------------

QList<ButtonButton*> Buttons::buttonArray() const {
  // The stored pointers turn null when a button is destroyed elsewhere, and such entries are left
  // out.
  QList<ButtonButton*> list;
  for (const auto& button : buttonArray_)
    if (button) list.append(button.data());
  return list;
}

ButtonButton* Buttons::buttonAt(int row) const {
  const QList<ButtonButton*> buttons = buttonArray();
  // List edits arrive with a bare row number; a row out of range gives null, and the edit methods
  // then return false.
  return row >= 0 && row < buttons.size() ? buttons.at(row) : nullptr;
}

bool Buttons::isThereAButtonNamed(const QString& name) const {
  const QList<ButtonButton*> buttons = buttonArray();
  return std::any_of(buttons.begin(), buttons.end(),
                     [&](const ButtonButton* button) { return button->title() == name; });
}

QString Buttons::getUniqueNameForArray() const {
  return lowestFreeName([this](const QString& name) { return isThereAButtonNamed(name); });
}

KeyPath Buttons::sourcePath(const ButtonButton& button) const {
  // The path follows the button's present title and kind: a toggle "A" in "Bank" gives Bank, A and
  // a momentary one Bank, hidden, A. Code that changes either must take the old path beforehand.
  if (button.buttonType() == kToggle) return {windowTitle(), button.title()};
  return {windowTitle(), kHidden, button.title()};
}

ButtonButton* Buttons::addButton(int type) {
  if (!documentView()) return nullptr;
  ButtonButton* button = ButtonButton::createWithFrame(QRectF(0, 0, 40, 20), documentView());
  button->setPluginName(windowTitle());
  // The button joins buttonArray_ only further down, so its own title cannot count as taken here.
  button->setTitle(getUniqueNameForArray());
  button->setTitle2(button->title());
  button->setButtonType(type);
  // A toggle's action walks the other buttons, and Qt widgets may only be used on the main thread.
  button->setTriggerOnMain(true);
  button->setTarget(liveness());
  // The kind is captured by value, so changing the button type later is not enough: makeToggle()
  // and makeMomentary() also replace the action.
  button->setAction([this, type](QKButtonCell& sender) {
    if (type == kToggle)
      toggleButtonTriggered(sender);
    else
      momentaryButtonTriggered(sender);
  });
  buttonArray_.emplace_back(button);
  button->show();
  return button;
}

void Buttons::installSource(ButtonButton& button) {
  DataSourceController* dsc = dataSourceController();
  if (!dsc) return;
  const int type = button.buttonType() == kToggle ? DSType::ButtonFloat : DSType::Plain;
  dsc->setDataSource(DSFloatInfrequent::createWithName(button.title(), type), sourcePath(button));
}

void Buttons::removeSource(const ButtonButton& button) {
  if (DataSourceController* dsc = dataSourceController())
    dsc->setDataSource(nullptr, sourcePath(button));
}

ButtonButton* Buttons::createButton() {
  ButtonButton* button = addButton(kMomentary);
  if (!button) return nullptr;
  // A momentary button is placed first, then gets its source, and the list is reloaded last, when
  // the row is complete.
  resetButtonPositions();
  installSource(*button);
  listController_->reload();
  return button;
}

void Buttons::retire(ButtonButton* button) {
  if (!button) return;
  button->setTarget({});
  // The path is built from the button's title and kind, so this needs the button intact.
  removeSource(*button);
  button->hide();
  button->prepareToBeDeleted();
  // Deletion waits for the event loop, so the button survives the rest of any event it is still
  // handling.
  button->deleteLater();
}

void Buttons::deleteButton() { deleteButtons(selectedRows()); }

void Buttons::deleteButtons(const QList<int>& rows) {
  std::vector<ButtonButton*> gone;
  // Goes from the last row to the first, so an erase does not shift rows still to be visited: of
  // rows 1 and 3, 3 goes first.
  for (int row = static_cast<int>(buttonArray_.size()) - 1; row >= 0; --row) {
    if (!rows.contains(row)) continue;
    gone.push_back(buttonArray_[row].data());
    buttonArray_.erase(buttonArray_.begin() + row);
  }
  // Retired only after the erasing, when buttonArray() no longer lists them.
  for (ButtonButton* button : gone) retire(button);
  resetButtonPositions();
  listController_->reload();
}

void Buttons::deleteAllButtons() {
  std::vector<QPointer<ButtonButton>> gone;
  // Empties the bank before the first button is retired. The grid and the list are left alone, so
  // a caller that keeps the window in use must refresh both, as loadSnapshot() does.
  gone.swap(buttonArray_);
  for (const auto& button : gone) retire(button.data());
}

// --- Actions -------------------------------------------------------------------------------

void Buttons::momentaryButtonTriggered(QKButtonCell& sender) {
  DataSourceController* dsc = dataSourceController();
  if (!dsc) return;
  const auto source = dsc->dataSourceForKeyArray({windowTitle(), kHidden, sender.title()});
  DSFloatFrequent* value = floatSource(source);
  if (!value) {
    Log::line(QStringLiteral("\t\terr: couldn't find the momentary's DS"));
    return;
  }
  // A press is a pulse: the source goes to 1 and straight back to 0, so that the next press is a
  // change from 0 to 1 again.
  value->setValue(1.0f);
  value->setValueButDontOutput(0.0f);
}

void Buttons::toggleButtonTriggered(QKButtonCell& sender) {
  DataSourceController* dsc = dataSourceController();
  if (!dsc) return;
  const auto source = dsc->dataSourceForKeyArray({windowTitle(), sender.title()});
  if (!source) return;
  const float v = sender.floatValue();
  // The button's own source is written before the group is looked at, so a toggle outside a group
  // is finished here.
  source->setValue(v);
  const auto* cell = dynamic_cast<const ButtonButtonCell*>(&sender);
  // A negative group means no group: with the flag set and group -1, no other button is touched.
  if (!cell || !cell->mutexFlag() || cell->mutexGroup() < 0) return;
  // The other members get the opposite value: switching a button on sets them to 0, switching it
  // off sets them to 1.
  const float w = v == 1.0f ? 0.0f : 1.0f;
  for (ButtonButton* other : buttonArray()) {
    if (other->cell().get() == &sender || !other->mutexFlag() ||
        other->mutexGroup() != cell->mutexGroup())
      continue;
    other->setFloatValue(w, false);
    // The other button's source is looked up and written here too, so that button and source hold
    // the same value.
    if (const auto otherSource = dsc->dataSourceForKeyArray({windowTitle(), other->title()}))
      otherSource->setValue(w);
  }
}

// --- List edits ----------------------------------------------------------------------------

bool Buttons::renameButton(int row, const QString& name) {
  ButtonButton* button = buttonAt(row);
  DataSourceController* dsc = dataSourceController();
  if (!button || !dsc) return false;
  // The title is the last part of the source's path, so two buttons with one name could end up
  // sharing a source.
  if (!isSoundName(name) || name == button->title() || isThereAButtonNamed(name)) return false;
  KeyPath to = sourcePath(*button);
  to.last() = name;
  // Must come before setTitle(), because sourcePath() reads the title and would otherwise give the
  // new path.
  dsc->changeNameFrom(sourcePath(*button), to);
  button->setTitle(name);
  button->setTitle2(name);
  button->update();
  return true;
}

void Buttons::makeToggle(ButtonButton& button) {
  DataSourceController* dsc = dataSourceController();
  // Read before the type changes, since the type decides whether the path runs through the hidden
  // holder.
  const KeyPath from = sourcePath(button);
  button.setButtonType(kToggle);
  button.setAction([this](QKButtonCell& sender) { toggleButtonTriggered(sender); });
  if (!dsc) return;
  // Moves the existing source instead of making a new one: Bank, hidden, A becomes Bank, A.
  dsc->changeNameFrom(from, sourcePath(button));
  if (const auto source = dsc->dataSourceForKeyArray(sourcePath(button)))
    source->setSourceType(DSType::ButtonFloat);
  reloadSourceMenus();
}

void Buttons::makeMomentary(ButtonButton& button) {
  DataSourceController* dsc = dataSourceController();
  // The reverse of makeToggle(): the old path is again taken first, and the source goes back under
  // the hidden holder.
  const KeyPath from = sourcePath(button);
  button.setButtonType(kMomentary);
  button.setAction([this](QKButtonCell& sender) { momentaryButtonTriggered(sender); });
  if (!dsc) return;
  dsc->changeNameFrom(from, sourcePath(button));
  if (const auto source = dsc->dataSourceForKeyArray(sourcePath(button)))
    source->setSourceType(DSType::Plain);
  reloadSourceMenus();
}

// Every contextual source menu, the sliders' and the buttons', shows the
// change.
void Buttons::reloadSourceMenus() {
  NotificationCenter& center = NotificationCenter::defaultCenter();
  // Announces this client so that a manager can make itself known. There may be no answer, which
  // is why both pointers are tested again below.
  if (!sliderManager_)
    center.post(QString::fromLatin1(SliderManagerClient::kFinderNotification),
                static_cast<SliderManagerClient*>(this));
  if (!buttonManager_)
    center.post(QString::fromLatin1(ButtonManagerClient::kFinderNotification),
                static_cast<ButtonManagerClient*>(this));
  if (sliderManager_) sliderManager_->reloadDSContextualMenu();
  if (buttonManager_) buttonManager_->reloadDSContextualMenu();
  center.post(QString::fromLatin1(DataSourceNotifications::ReloadContextualMenus));
}

bool Buttons::setButtonKind(int row, int kind) {
  ButtonButton* button = buttonAt(row);
  if (!button || !dataSourceController()) return false;
  // Compares only toggle against not toggle. An unchanged kind returns false, so no source is
  // moved onto its own path and the list signals no change.
  if ((button->buttonType() == kToggle) == (kind == kToggle)) return false;
  if (kind == kToggle)
    makeToggle(*button);
  else
    makeMomentary(*button);
  return true;
}

// A momentary button put in a group becomes a toggle as the toggle column
// makes one: its source turns type 5 (a type-0 source would count every
// change as a press) and the menus show it.
bool Buttons::setMutexFlag(int row, bool flag) {
  ButtonButton* button = buttonAt(row);
  if (!button || !dataSourceController()) return false;
  button->setMutexFlag(flag);
  // Clearing the flag leaves the kind alone: the button stays a toggle.
  if (flag && button->buttonType() != kToggle) makeToggle(*button);
  return true;
}

bool Buttons::setMutexGroup(int row, int group) {
  ButtonButton* button = buttonAt(row);
  if (!button || !dataSourceController()) return false;
  // Negative numbers are stored as given; toggleButtonTriggered() treats them as no group.
  button->setMutexGroup(group);
  return true;
}

// --- Layout and options -------------------------------------------------------------------

void Buttons::resetButtonPositions() {
  if (!scrollView() || !documentView()) return;
  const QList<ButtonButton*> buttons = buttonArray();
  const QSizeF content = scrollView()->viewport()->size();
  const QSizeF document = ButtonGridLayout::documentSize(static_cast<int>(buttons.size()), columns_,
                                                         buttonHeight_, kButtonSpacing, content);
  documentView()->resize(document.toSize());
  // Reads the size back, since toSize() rounds and a widget may limit its size; the frames have to
  // fit the height it really has.
  const QSizeF placed = documentView()->size();
  for (int i = 0; i < buttons.size(); ++i) {
    const QRectF frame =
        ButtonGridLayout::frameAt(i, columns_, buttonHeight_, kButtonSpacing, placed);
    // The grid counts y from the bottom and Qt from the top: in a document 44 high, a frame at y
    // 24 with height 20 lands at Qt y 0.
    buttons.at(i)->setFrame(PaletteGeometry::toQt(frame, placed.height()));
  }
  scrollView()->update();
}

void Buttons::buttonHeightSliderUsed(int value) {
  if (value < 1) return;
  buttonHeight_ = value;
  resetButtonPositions();
}

void Buttons::columnsSliderUsed(int value) {
  // The column count must stay at 1 or more, since the grid divides by it; an unchanged value
  // skips the layout.
  if (value == columns_ || value < 1 || value > kMaxColumns) return;
  columns_ = value;
  resetButtonPositions();
}

// --- Plug-in -------------------------------------------------------------------------------

void Buttons::setPluginName(const QString& name) {
  // Renames the sources while windowTitle() still gives the old name, so the base class call comes
  // last.
  if (DataSourceController* dsc = dataSourceController())
    dsc->changeNameFrom({windowTitle()}, {name});
  // Each cell compares incoming paths with this name; with a stale one it would no longer refuse
  // the plug-in's own sources.
  for (ButtonButton* button : buttonArray()) button->setPluginName(name);
  BankPlugin::setPluginName(name);
}

QVariantMap Buttons::createSnapshot() const {
  QVariantList entries;
  for (ButtonButton* button : buttonArray()) {
    QVariantMap entry = button->createSnapshot();
    if (entry.isEmpty()) continue;
    entry.insert(kButonName, button->title());
    entry.insert(kButtonType, button->buttonType() == kToggle ? kToggle : kMomentary);
    entries.append(entry);
  }
  // The count is that of the entries written, without the skipped ones; loadSnapshot() goes by the
  // array itself.
  return {{kSuperSnap, BankPlugin::createSnapshot()},
          {kButtonArray, entries},
          {kButtonCount, static_cast<qint64>(entries.size())},
          {kButtonHeight, buttonHeight_},
          {kColumns, columns_}};
}

void Buttons::loadSnapshot(const QVariantMap& snapshot) {
  BankPlugin::loadSnapshot(snapshot.value(kSuperSnap).toMap());
  // The present buttons go first, so that their titles cannot make a stored title count as taken.
  deleteAllButtons();
  const QVariant entries = snapshot.value(kButtonArray);
  // Without a usable array the bank ends up empty, and the height and column count stay as they
  // were.
  if (entries.typeId() != QMetaType::QVariantList) {
    resetButtonPositions();
    listController_->reload();
    return;
  }
  int index = 0;
  for (const QVariant& entry : entries.toList()) {
    // Counted before the type check, so the number in the log is the entry's position in the
    // stored array.
    const int at = index++;
    if (entry.typeId() != QMetaType::QVariantMap) {
      Log::line(QStringLiteral("\t\terr: %1 skipped button entry %2: not a dictionary")
                    .arg(windowTitle(), QString::number(at)));
      continue;
    }
    const QVariantMap map = entry.toMap();
    // Anything but the whole number 1, including a missing value, makes a momentary button.
    const int type =
        wholeNumber(map.value(kButtonType)).value_or(kMomentary) == kToggle ? kToggle : kMomentary;
    ButtonButton* button = addButton(type);
    if (!button) break;
    const QString title = map.value(kTitle).toString();
    // A title that is unsound or taken is passed over and the button keeps the name from
    // addButton(): of two entries titled "A", the second gets a generated one.
    if (isSoundName(title) && !isThereAButtonNamed(title)) {
      button->setTitle(title);
      button->setTitle2(title);
    }
    // Waits until the title is settled, because the source is filed under it.
    installSource(*button);
    button->loadSnapshot(map, false);
    // The new source knows nothing of the restored state, so the button's value is copied into it.
    if (DataSourceController* dsc = dataSourceController())
      if (const auto source = dsc->dataSourceForKeyArray(sourcePath(*button)))
        source->setValue(button->floatValue());
  }
  const auto sizeFrom = [&](const QString& key, int low, int high, int& field, QSlider* slider) {
    if (!snapshot.contains(key)) return;
    const std::optional<long long> value = wholeNumber(snapshot.value(key));
    // A bad value costs only its own setting: with 0 columns stored, the present count stays and
    // the rest still loads.
    if (!value || *value < low || *value > high) {
      Log::line(QStringLiteral("\t\terr: %1 kept its %2: %3 is out of range")
                    .arg(windowTitle(), key, snapshot.value(key).toString()));
      return;
    }
    field = static_cast<int>(*value);
    if (slider) {
      // The height slider covers 12 to 80 but a snapshot may hold more. Unblocked, a stored 200
      // would be cut to 80 by the slider and written back into buttonHeight_ by its handler.
      const QSignalBlocker quiet(slider);
      slider->setValue(field);
    }
  };
  sizeFrom(kButtonHeight, 1, 100000, buttonHeight_, buttonHeightSlider_);
  sizeFrom(kColumns, 1, kMaxColumns, columns_, columnsSlider_);
  // One layout at the end, when the buttons, height and column count are all in place.
  resetButtonPositions();
  listController_->reload();
}

void Buttons::prepareToBeDeleted() {
  if (deleted()) return;
  // Each button takes its source out of the plug-in's holders, so the
  // buttons go while the holders are still there; the holders go last.
  deleteAllButtons();
  // The path needs the window title, so the holder is removed before the base class shuts down.
  if (DataSourceController* dsc = dataSourceController())
    dsc->setDataSource(nullptr, {windowTitle()});
  BankPlugin::prepareToBeDeleted();
}
