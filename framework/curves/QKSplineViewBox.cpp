/*
 * Assembles the curve view, pop-up, name field and save button, and runs saving and loading
 * between them. Whether the name field is hidden is the only record of the current mode:
 * `showNameField` sets it, and both save handlers read it. The curve view does the file work and
 * answers with an error text, which the box shows as an alert. That view can be replaced, and its
 * QPointer turns null when it is destroyed, hence the null tests.
 */
#include "framework/curves/QKSplineViewBox.h"

#include "framework/controls/QKButton.h"
#include "framework/curves/QKSingleSplineView.h"
#include "framework/curves/QKWaveformPopUpButton.h"
#include "framework/render/InterfaceColorScheme.h"
#include "platform/foundation/Alert.h"

#include <QLabel>
#include <QLineEdit>

const QString QKSplineViewBox::kLoadLabel = QStringLiteral("load:");
const QString QKSplineViewBox::kNameLabel = QStringLiteral("name:");

namespace {

QFont smallInterfaceFont() {
  return InterfaceColorScheme::font(InterfaceColorScheme::interfaceFontFamily(), 9);
}

}  // namespace

QKSplineViewBox::QKSplineViewBox(QWidget* parent) : QWidget(parent) {
  loadTextField_ = new QLabel(kLoadLabel, this);
  loadTextField_->setFont(smallInterfaceFont());
  loadTextField_->setTextInteractionFlags(Qt::NoTextInteraction);
  QPalette labelColors = loadTextField_->palette();
  labelColors.setColor(QPalette::WindowText, QColor::fromRgbF(0.59f, 0.59f, 0.59f, 1));
  loadTextField_->setPalette(labelColors);

  saveToDiskButton_ = new QKButton(this);
  saveToDiskButton_->awakeFromNib();
  saveToDiskButton_->setTitle(QStringLiteral("save"));
  saveToDiskButton_->setTitle2(QStringLiteral("save"));
  saveToDiskButton_->setTriggerOnMain(true);
  // The action captures the box, so it is tied to a lifetime that the destructor ends.
  saveToDiskButton_->setTarget(lifetime_.target());
  saveToDiskButton_->setAction([this](QKButtonCell&) { saveButtonUsed(); });

  loadWaveMenu_ = new QKWaveformPopUpButton(this);

  fileNameTextField_ = new QLineEdit(this);
  fileNameTextField_->setFont(smallInterfaceFont());
  fileNameTextField_->setText(QStringLiteral("wave name"));
  fileNameTextField_->hide();
  connect(fileNameTextField_, &QLineEdit::returnPressed, this,
          &QKSplineViewBox::fileNameTextFieldUsed);

  // A missing item becomes an empty title, which loads nothing and raises no alert.
  connect(loadWaveMenu_, &QKNSPopUpButton::activated, this,
          [this](QAction* item) { waveformChosen(item ? item->text() : QString()); });
  // Comes after the other controls are created, since `applyLayout` uses them without null tests.
  addSplineView(new QKSingleSplineView(this));
  loadWaveMenu_->awakeFromNib();
}

void QKSplineViewBox::addSplineView(QKSingleSplineView* view) {
  splineView_ = view;
  // Stacked as the box adds them: curve view, label, pop-up, name field, button.
  splineView_->lower();
  // The geometry must be set before `awakeFromNib`, which gives the view's size to the curve as
  // its bounds.
  applyLayout();
  // Qt keeps a child hidden when it is added to a parent already on screen, as happens in
  // `showSpline`.
  splineView_->show();
  splineView_->awakeFromNib();
}

void QKSplineViewBox::showSpline(std::shared_ptr<QKSingleSpline> spline) {
  if (splineView_) {
    // `deleteLater` leaves the old view alive until control returns to the event loop, so it is
    // retired and hidden first.
    splineView_->prepareToBeDeleted();
    splineView_->hide();
    splineView_->deleteLater();
  }
  addSplineView(new QKSingleSplineView(std::move(spline), this));
}

QKSplineViewBox::~QKSplineViewBox() { lifetime_.end(); }

void QKSplineViewBox::prepareToBeDeleted() {
  saveToDiskButton_->prepareToBeDeleted();
  if (splineView_) {
    splineView_->prepareToBeDeleted();
    // Only hidden here; as a child widget it is destroyed with the box.
    splineView_->hide();
  }
}

void QKSplineViewBox::clearTrackingRects() {
  if (splineView_) splineView_->clearTrackingRects();
}

void QKSplineViewBox::resetTrackingRects() {
  if (splineView_) splineView_->resetCursorRects();
}

// For a box 200 × 120 the label gets y = 120 - 105 - 13 = 2 from the top, the save button starts
// at x = 172, the pop-up is 148 wide from x = 25, and the curve view fills (2, 16) to (198, 118).
// Narrow boxes fall back to fixed widths: 10 for the pop-up up to w = 52, and 4 for the curve up
// to w = 4.
QKSplineViewBox::Layout QKSplineViewBox::layoutFor(double w, double h) {
  // The frames are laid out with y up from the box's bottom edge; Qt's y
  // runs down from the top.
  auto fromBottomLeft = [h](double x, double y, double width, double height) {
    return QRectF(x, h - y - height, width, height);
  };
  const double popUpWidth = w > 52 ? w - 52 : 10;
  const double curveWidth = w > 4 ? w - 4 : 4;
  return {fromBottomLeft(3, h - 15, 24, 13), fromBottomLeft(w - 28, h - 16, 26, 15),
          fromBottomLeft(25, h - 16, popUpWidth, 15), fromBottomLeft(2, 2, curveWidth, h - 18)};
}

void QKSplineViewBox::applyLayout() {
  const Layout layout = layoutFor(width(), height());
  loadTextField_->setGeometry(layout.label.toRect());
  saveToDiskButton_->setFrame(layout.saveButton);
  loadWaveMenu_->setGeometry(layout.popUp.toRect());
  // Shares the pop-up's frame, as `showNameField` shows one of the two at a time.
  fileNameTextField_->setGeometry(layout.popUp.toRect());
  if (splineView_) splineView_->setGeometry(layout.curveView.toRect());
}

void QKSplineViewBox::setFrame(const QRectF& frame) {
  setGeometry(frame.toRect());
  // Qt holds back the resize event of a hidden widget until it is shown, so the layout is applied
  // directly.
  applyLayout();
}

void QKSplineViewBox::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  applyLayout();
}

void QKSplineViewBox::showNameField(bool show) {
  loadWaveMenu_->setVisible(!show);
  fileNameTextField_->setVisible(show);
  loadTextField_->setText(show ? kNameLabel : kLoadLabel);
  if (show) {
    fileNameTextField_->setFocus();
    // With the old text selected, typing replaces it.
    fileNameTextField_->selectAll();
  }
}

void QKSplineViewBox::saveButtonUsed() {
  // `isHidden` reports the field's own hidden state, so the test also holds while the box itself
  // is not on screen.
  if (fileNameTextField_->isHidden())
    showNameField(true);
  else
    fileNameTextFieldUsed();
}

void QKSplineViewBox::waveformChosen(const QString& title) {
  if (!splineView_) return;
  const QString why = splineView_->loadFromDisk(title);
  if (why.isEmpty()) return;
  Alert::show(QStringLiteral("Warning!"),
              QStringLiteral("The curve \"%1\" could not be loaded: %2").arg(title, why));
}

void QKSplineViewBox::fileNameTextFieldUsed() {
  if (fileNameTextField_->isHidden() || !splineView_) return;
  const QString name = fileNameTextField_->text();
  // Trimmed for this test only; the name is saved as typed, outer spaces included.
  if (name.trimmed().isEmpty()) {
    Alert::show(QStringLiteral("Warning!"),
                QStringLiteral("Type a name for the curve to save it."));
    fileNameTextField_->setFocus();
    return;
  }
  const QString error = splineView_->saveToDisk(name);
  if (!error.isEmpty()) {
    Alert::show(QStringLiteral("Warning!"),
                QStringLiteral("The curve \"%1\" could not be saved: %2").arg(name, error));
    // The field stays open with the typed name, so the user can change it and try again.
    return;
  }
  showNameField(false);
}
