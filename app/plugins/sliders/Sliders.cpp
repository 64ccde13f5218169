/*
 * Keeps the bank's sliders in one array and derives the rest from it: the frames in the document
 * view, the rows of the name list and one data source per slider, filed under the window title and
 * the slider's name. A slider comes in through addSlider and then publish, and goes out through
 * retire, which withdraws the source before the control. Because the name is part of the source's
 * path, it has to be unique in the bank and a rename has to move the source too.
 * resetSliderPositions recomputes the whole layout from the count, thickness, orientation and
 * viewport.
 */
#include "app/plugins/sliders/Sliders.h"

#include "app/plugins/manager/BuiltInPlugins.h"
#include "app/plugins/sliders/SliderBankLayout.h"
#include "app/plugins/sliders/SliderListController.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/datasource/DSFloatFreqNonRepeat.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/DataSourceHolder.h"
#include "framework/toolkit/PaletteGeometry.h"
#include "framework/toolkit/QKNSTableView.h"
#include "framework/toolkit/QKScrollView.h"
#include "platform/foundation/Log.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include <QSignalBlocker>

#include <algorithm>
#include <optional>

const QString Sliders::kTypeName = QStringLiteral("Sliders");
ZAPH_BUILT_IN_PLUGIN(Sliders);

namespace {

const QString kSliderArray = QStringLiteral("sliderArray");
const QString kSliderCount = QStringLiteral("sliderCount");
const QString kSliderHeight = QStringLiteral("sliderHeight");
const QString kVertical = QStringLiteral("vertical");
const QString kSliderName = QStringLiteral("sliderName");

}  // namespace

Sliders::Sliders(const QString& type, const QString& name, std::int32_t uniqueID)
    : BankPlugin(type, name, uniqueID),
      listController_(std::make_unique<SliderListController>(this)) {
  // The holder sits at [name]; the sliders' sources are later set one level below it, at [name,
  // slider name].
  if (DataSourceController* dsc = dataSourceController())
    dsc->setDataSource(DataSourceHolder::createWithName(name), {name});
}

Sliders::~Sliders() {
  // In a destructor the virtual call runs this class's own version, while the sliders and the list
  // controller still exist.
  if (!deleted()) prepareToBeDeleted();
}

PluginClass Sliders::pluginClass() { return PluginClass::of<Sliders>(&Sliders::buildWindow); }

// --- Window --------------------------------------------------------------------------------

std::unique_ptr<QWidget> Sliders::buildWindow(QObject* owner) {
  std::unique_ptr<QWidget> window = buildBankWindow(owner, QRectF(300, 300, 240, 180));
  if (auto* self = qobject_cast<Sliders*>(owner)) {
    self->listView()->horizontalHeader()->hide();
    self->listView()->horizontalHeader()->setStretchLastSection(true);
  }
  return window;
}

void Sliders::buildSheetRows(QVBoxLayout* column) {
  auto* thickness = new QHBoxLayout;
  auto* label = new QLabel(QStringLiteral("Thickness"));
  label->setStyleSheet(QStringLiteral("color: white"));
  thickness->addWidget(label);
  sliderHeightSlider_ = new QSlider(Qt::Horizontal);
  sliderHeightSlider_->setRange(8, 80);
  // Set before the signal is connected, so showing the current thickness does not lay the bank
  // out. A thickness beyond the range shows at its limit while sliderHeight_ keeps its value.
  sliderHeightSlider_->setValue(sliderHeight_);
  thickness->addWidget(sliderHeightSlider_, 1);
  column->addLayout(thickness);
  vertButton_ = new QCheckBox(QStringLiteral("Upright"));
  vertButton_->setStyleSheet(QStringLiteral("color: white"));
  // The third, partly checked state reaches vertButtonUsed as -1, which counts as upright.
  vertButton_->setTristate(true);
  column->addWidget(vertButton_);
  connect(sliderHeightSlider_, &QSlider::valueChanged, this,
          [this](int value) { sliderHeightSliderUsed(value); });
  connect(vertButton_, &QCheckBox::stateChanged, this, [this](int state) {
    vertButtonUsed(state == Qt::Unchecked ? 0 : state == Qt::Checked ? 1 : -1);
  });
}

QAbstractItemModel* Sliders::listModel() const { return listController_.get(); }

void Sliders::reloadList() { listController_->update(); }

void Sliders::awakeFromNib() {
  BankPlugin::awakeFromNib();
  if (!documentView()) return;
  // A new bank starts with one slider; loading a snapshot clears it again through
  // deleteAllSliders.
  createSlider();
  resetSliderPositions();
  applyScrollers();
}

// --- Bank ----------------------------------------------------------------------------------

KeyPath Sliders::sourcePath(const QString& sliderName) const { return {windowTitle(), sliderName}; }

QList<QKSliderControl*> Sliders::sliderArray() const {
  QList<QKSliderControl*> list;
  // A QPointer turns null when its widget is destroyed elsewhere, so such entries are left out.
  for (const auto& slider : sliderArray_)
    if (slider) list.append(slider.data());
  return list;
}

bool Sliders::isThereASliderNamed(const QString& name) const {
  return std::any_of(sliderArray_.begin(), sliderArray_.end(),
                     [&](const auto& slider) { return slider && slider->sliderName() == name; });
}

QString Sliders::getUniqueNameForArray() const {
  return lowestFreeName([this](const QString& name) { return isThereASliderNamed(name); });
}

// Builds, names and shows the control only; the caller lays it out and publishes it. loadSnapshot
// needs this split to give the stored name before a source is filed under it. The name is chosen
// before the slider joins the array, and the frame is a placeholder until the next layout. Null
// without a document view.
QKSliderControl* Sliders::addSlider() {
  if (!documentView()) return nullptr;
  QKSliderControl* slider = QKSliderControl::createWithFrame(QRectF(0, 0, 40, 20), documentView());
  slider->setSliderName(getUniqueNameForArray());
  sliderArray_.emplace_back(slider);
  slider->show();
  return slider;
}

// The source pulls the slider's value on every tick through the cell's
// liveness token; a changed value goes on at once.
void Sliders::publish(QKSliderControl* slider) {
  DataSourceController* dsc = dataSourceController();
  if (!dsc || !slider) return;
  // Held weakly, so the source does not keep a deleted slider's cell alive.
  const std::weak_ptr<DataSourceTarget> cell = slider->cellPtr();
  auto source = DSFloatFreqNonRepeat::createWithName(
      slider->sliderName(), cell, [](DataSourceTarget& target, DataSource* source) {
        static_cast<QKSliderCell&>(target).setDataSourceWithVal(source);
      });
  dsc->setDataSource(source, sourcePath(slider->sliderName()));
}

// Setting null at the path takes the source out. The slider must not be null and must still have
// the name it was published under.
void Sliders::unpublish(QKSliderControl* slider) {
  if (DataSourceController* dsc = dataSourceController())
    dsc->setDataSource(nullptr, sourcePath(slider->sliderName()));
}

QKSliderControl* Sliders::createSlider() {
  QKSliderControl* slider = addSlider();
  if (!slider) return nullptr;
  resetSliderPositions();
  publish(slider);
  listController_->update();
  return slider;
}

void Sliders::deleteSliders(const QList<int>& rows) {
  std::vector<QKSliderControl*> gone;
  // Goes from the last row down, so erasing one does not shift those still to come: for rows 0 and
  // 2, row 2 goes first and row 0 keeps its place. Rows out of range or listed twice do no harm,
  // as each existing row is looked up once.
  for (int row = static_cast<int>(sliderArray_.size()) - 1; row >= 0; --row) {
    if (!rows.contains(row)) continue;
    gone.push_back(sliderArray_[row].data());
    sliderArray_.erase(sliderArray_.begin() + row);
  }
  for (QKSliderControl* slider : gone) retire(slider);
  resetSliderPositions();
  listController_->update();
}

void Sliders::deleteAllSliders() {
  std::vector<QPointer<QKSliderControl>> gone;
  // The array is emptied before the sliders are retired. Layout and list are left as they are, so
  // a caller that keeps the bank, such as loadSnapshot, refreshes both itself.
  gone.swap(sliderArray_);
  for (const auto& slider : gone) retire(slider.data());
}

void Sliders::retire(QKSliderControl* slider) {
  if (!slider) return;
  // The source goes first, while the slider can still give the name it is filed under. Since
  // deleteLater waits for the event loop, hide takes the slider off the screen at once.
  unpublish(slider);
  slider->prepareToBeDeleted();
  slider->hide();
  slider->deleteLater();
}

bool Sliders::renameSlider(int row, const QString& name) {
  if (row < 0 || row >= static_cast<int>(sliderArray_.size()) || !sliderArray_[row]) return false;
  QKSliderControl* slider = sliderArray_[row].data();
  const QString old = slider->sliderName();
  if (!isSoundName(name) || name == old || isThereASliderNamed(name)) return false;
  // The source moves by its full path: renaming "1" to "Cut" in a bank titled "Mix" goes from
  // [Mix, 1] to [Mix, Cut].
  if (DataSourceController* dsc = dataSourceController())
    dsc->changeNameFrom(sourcePath(old), sourcePath(name));
  slider->setSliderName(name);
  slider->update();
  return true;
}

// --- Layout and options -------------------------------------------------------------------

void Sliders::resetSliderPositions() {
  if (!scrollView() || !documentView()) return;
  // Three lying sliders at thickness 20 and spacing 3 need 3 * 23 = 69 pixels of height and take
  // the viewport's width.
  const QSizeF content = scrollView()->viewport()->size();
  const int count = static_cast<int>(sliderArray().size());
  const QSizeF document =
      SliderBankLayout::documentSize(count, sliderHeight_, kSliderSpacing, content, vertical_);
  documentView()->resize(document.toSize());
  // Read back because toSize rounds and a widget's size limits can change what resize was given;
  // the frames have to fit the real size.
  const QSizeF placed = documentView()->size();
  int index = 0;
  for (QKSliderControl* slider : sliderArray()) {
    const QRectF frame =
        SliderBankLayout::frameAt(index++, sliderHeight_, kSliderSpacing, placed, vertical_);
    // The layout counts y upwards and Qt downwards, so the conversion needs the document's height.
    slider->setFrame(PaletteGeometry::toQt(frame, placed.height()));
  }
  scrollView()->update();
}

void Sliders::sliderHeightSliderUsed(int value) {
  sliderHeight_ = value;
  resetSliderPositions();
}

void Sliders::vertButtonUsed(int value) {
  // Going between checked and mixed leaves the bank upright and skips the layout.
  const bool upright = value != 0;
  if (upright != vertical_) setVertical(upright);
}

void Sliders::setVertical(bool upright) {
  vertical_ = upright;
  resetSliderPositions();
  applyScrollers();
}

void Sliders::applyScrollers() {
  if (!scrollView()) return;
  // Scrolling is offered only in the direction the sliders are stacked; across it the document is
  // as large as the viewport.
  scrollView()->setHorizontalScrollBarPolicy(vertical_ ? Qt::ScrollBarAsNeeded
                                                       : Qt::ScrollBarAlwaysOff);
  scrollView()->setVerticalScrollBarPolicy(vertical_ ? Qt::ScrollBarAlwaysOff
                                                     : Qt::ScrollBarAsNeeded);
}

// --- Plug-in -------------------------------------------------------------------------------

void Sliders::setPluginName(const QString& name) {
  // Done before the base class takes the new name, since windowTitle() has to give the old path
  // here.
  if (DataSourceController* dsc = dataSourceController())
    dsc->changeNameFrom({windowTitle()}, {name});
  BankPlugin::setPluginName(name);
}

QVariantMap Sliders::createSnapshot() const {
  QVariantList sliders;
  for (QKSliderControl* slider : sliderArray()) {
    QVariantMap snapshot = slider->createSnapshot();
    // A slider skipped here still counts in sliderCount below, so the count can exceed the list.
    // Loading takes the smaller of the two.
    if (snapshot.isEmpty()) continue;
    snapshot.insert(kSliderName, slider->sliderName());
    sliders.append(snapshot);
  }
  return {{kSuperSnap, BankPlugin::createSnapshot()},
          {kSliderArray, sliders},
          {kSliderCount, static_cast<qint64>(sliderArray().size())},
          {kSliderHeight, sliderHeight_},
          {kVertical, vertical_}};
}

void Sliders::loadSnapshot(const QVariantMap& snapshot) {
  BankPlugin::loadSnapshot(snapshot.value(kSuperSnap).toMap());
  deleteAllSliders();
  if (snapshot.contains(kSliderHeight)) {
    const std::optional<long long> height = wholeNumber(snapshot.value(kSliderHeight));
    if (height && *height >= 1) {
      sliderHeight_ = static_cast<int>(*height);
      if (sliderHeightSlider_) {
        // Without the blocker the slider's own value would come back through
        // sliderHeightSliderUsed: a stored 100 would be cut to the slider's limit of 80. So
        // sliderHeight_ stays 100 while the slider shows 80.
        const QSignalBlocker quiet(sliderHeightSlider_);
        sliderHeightSlider_->setValue(sliderHeight_);
      }
    } else {
      Log::line(QStringLiteral("		err: %1 kept its slider height: %2 is no size")
                    .arg(windowTitle(), snapshot.value(kSliderHeight).toString()));
    }
  }
  const std::optional<long long> count = wholeNumber(snapshot.value(kSliderCount));
  const QVariant entries = snapshot.value(kSliderArray);
  if (count && entries.typeId() == QMetaType::QVariantList) {
    const QVariantList list = entries.toList();
    // With a count of 5 and four entries, four are loaded; a negative count loads none.
    const long long total = std::min<long long>(*count, list.size());
    for (long long i = 0; i < total; ++i) {
      const QVariant& entry = list.at(static_cast<qsizetype>(i));
      if (entry.typeId() != QMetaType::QVariantMap) {
        Log::line(QStringLiteral("		err: %1 skipped slider entry %2: not a dictionary")
                      .arg(windowTitle(), QString::number(i)));
        continue;
      }
      QKSliderControl* slider = addSlider();
      // No document view, so every further entry would fail as well.
      if (!slider) break;
      slider->loadSnapshot(entry.toMap());
      // The name has to be settled before publish, which files the source under it. An unusable or
      // taken name leaves the slider with the one it has.
      const QString name = entry.toMap().value(kSliderName).toString();
      if (isSoundName(name) && !isThereASliderNamed(name)) slider->setSliderName(name);
      publish(slider);
    }
  }
  if (snapshot.contains(kVertical)) {
    const bool upright = snapshot.value(kVertical).toBool();
    if (upright != vertical_) {
      setVertical(upright);
      if (vertButton_) {
        // setVertical has already done the work; the box only has to show it.
        const QSignalBlocker quiet(vertButton_);
        vertButton_->setCheckState(upright ? Qt::Checked : Qt::Unchecked);
      }
    }
  }
  // Places the sliders added above, also when the orientation did not change.
  resetSliderPositions();
  listController_->update();
}

void Sliders::prepareToBeDeleted() {
  if (deleted()) return;
  // The sliders' sources go before the holder above them, and the base class comes last because
  // both paths are built from windowTitle().
  deleteAllSliders();
  if (DataSourceController* dsc = dataSourceController())
    dsc->setDataSource(nullptr, {windowTitle()});
  BankPlugin::prepareToBeDeleted();
}
