/*
 * Builds the source, comp-mode and opacity controls of a layer window and keeps them in step with
 * the displayed layer. Control runs two ways: a pop-up's handler checks usable(), then passes the
 * choice to the layer, while update() reads the layer back into the controls. The opacity slider
 * and button are borrowed from the layer: they move into the strip while it is shown and return to
 * the layer's own holder afterwards. After prepareToBeDeleted() the handlers and update() return
 * at once.
 */
#include "app/compositor/LayerSourceCompUIController.h"

#include "app/effects/CompModeLists.h"
#include "app/effects/CompModePopUp.h"
#include "app/compositor/LayerCompModeChoice.h"
#include "app/compositor/Compositor.h"
#include "app/compositor/Layer.h"
#include "app/compositor/LayerWindowController.h"
#include "app/compositor/LayerWinRTapMenuController.h"
#include "app/compositor/VidSourceObject.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/media/QKFile.h"
#include "framework/toolkit/QKNSPopUpButton.h"
#include "platform/foundation/Log.h"
#include "app/compositor/CompositorNotifications.h"

#include <QFileInfo>
#include <QLabel>
#include <QMenu>

namespace {

const QString kNone = QStringLiteral("<none>");
const QString kEject = QStringLiteral("Eject");

// The source name that selects each source-type item (item 0: none).
const QStringList& sourceClassNames() {
  // The order must match sourceTypeTitles(), because updateSourceControls() uses the position
  // found here as the item index in the pop-up. A movie source is found at 1 and selects "Movie";
  // a layer without a source gives an empty kind, found at 0.
  static const QStringList names{QString(),
                                 VidSourceObject::kMovieSource,
                                 VidSourceObject::kQCSource,
                                 VidSourceObject::kTapSource,
                                 VidSourceObject::kWebSource,
                                 VidSourceObject::kImageSource};
  return names;
}

QLabel* makeLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setPixelSize(10);
  label->setFont(font);
  label->setStyleSheet(QStringLiteral("color: #d8d8d8;"));
  return label;
}

}  // namespace

const QStringList& LayerSourceCompUIController::sourceTypeTitles() {
  // Apart from the first, these titles are also the names that sourceTypeButtonUsed() hands to
  // Layer::useSourceNamed(), so changing a title changes what the layer is asked for.
  static const QStringList titles{kNone,
                                  QStringLiteral("Movie"),
                                  QStringLiteral("QC patch"),
                                  QStringLiteral("Video Tap"),
                                  QStringLiteral("Web"),
                                  QStringLiteral("Image")};
  return titles;
}

// The order of the steps matters: populateCompFilterTypes() needs compMode_, and layOut()
// dereferences the labels, pop-ups and strip, so it comes last.
LayerSourceCompUIController::LayerSourceCompUIController(LayerWindowController* window,
                                                         Compositor* compositor, QWidget* container)
    : window_(window), compositor_(compositor), container_(container) {
  sourceTypeLabel_ = makeLabel(QStringLiteral("Source"), container);
  sourceType_ = new QKNSPopUpButton(container);
  QFont itemFont(QStringLiteral("Lucida Grande"));
  itemFont.setPointSizeF(9);
  for (const QString& title : sourceTypeTitles())
    sourceType_->addItemWithTitle(title)->setFont(itemFont);
  QObject::connect(sourceType_, &QKNSPopUpButton::activated, this,
                   [this](QAction*) { sourceTypeButtonUsed(); });
  sourceControls_ = new QKNSPopUpButton(container);
  sourceControls_->addItemWithTitle(kEject);
  QObject::connect(sourceControls_, &QKNSPopUpButton::activated, this,
                   [this](QAction*) { sourceControlsButtonUsed(); });
  fileNameLabel_ = makeLabel(QStringLiteral("File"), container);
  fileName_ = makeLabel(kNone, container);
  tapPopUp_ = new QKNSPopUpButton(container);
  tapMenu_ = std::make_unique<LayerWinRTapMenuController>(window);
  // hide() reaches the pop-up through the controller's button, so the button must be set first.
  tapMenu_->setButton(tapPopUp_);
  tapMenu_->awakeFromNib();
  tapMenu_->hide();
  textStyle_ = new QKNSPopUpButton(container);
  // Without a compositor the list is empty and is handled like a folder without styles.
  const QStringList styles = compositor ? compositor->fontSynthNames() : QStringList();
  if (styles.isEmpty()) {
    // The pop-up is left without a menu here, which is why updateSourceControls() tests menu()
    // before it walks the items.
    textStyle_->setMenu(nullptr);
    textStyle_->setToolTip(
        QStringLiteral("There are no valid QTZ text sources in the fontsynths folder"));
  } else {
    for (const QString& style : styles) textStyle_->addItemWithTitle(style);
  }
  textStyle_->hide();
  QObject::connect(textStyle_, &QKNSPopUpButton::activated, this,
                   [this](QAction*) { textPlayerStyleButtonUsed(); });
  compModeLabel_ = makeLabel(QStringLiteral("Comp"), container);
  compMode_ = new QKNSPopUpButton(container);
  QObject::connect(compMode_, &QKNSPopUpButton::activated, this,
                   [this](QAction*) { compModeButtonUsed(); });
  populateCompFilterTypes();
  opacityStrip_ = new QWidget(container);
  // The callback captures `this`, so prepareToBeDeleted() clears the observers before the object
  // goes.
  observers_.observe(QString::fromLatin1(CompositorNotifications::CompModesChanged), nullptr,
                     [this](const Notification&) { compModesChangedNotification(); });
  layOut();
}

LayerSourceCompUIController::~LayerSourceCompUIController() { prepareToBeDeleted(); }

void LayerSourceCompUIController::prepareToBeDeleted() {
  // The destructor calls this too, so an earlier explicit call makes the second one return here.
  if (deleted_) return;
  deleted_ = true;
  observers_.clear();
  if (tapMenu_) tapMenu_->prepareToBeDeleted();
}

// Rows from the top: source type and its controls, file or tap or style,
// comp mode, the opacity strip.
void LayerSourceCompUIController::layOut() {
  const int w = std::max(200, container_->width());
  // The 52 is the 48-point label column plus a 4-point gap between the two pop-ups. At width 300
  // each is 124 wide: the first spans 48 to 172, the second 176 to 300. At the minimum of 200 each
  // is 74 wide.
  const int popUpWidth = (w - 52) / 2;
  sourceTypeLabel_->setGeometry(4, 4, 44, 18);
  sourceType_->setGeometry(48, 3, popUpWidth, 20);
  sourceControls_->setGeometry(52 + popUpWidth, 3, popUpWidth, 20);
  fileNameLabel_->setGeometry(4, 28, 44, 18);
  fileName_->setGeometry(48, 28, w - 52, 18);
  // The tap pop-up takes the same row as the file name; updateSourceControls() shows one or the
  // other. The style pop-up lies over the right half of that row.
  tapPopUp_->setGeometry(48, 27, w - 52, 20);
  textStyle_->setGeometry(52 + popUpWidth, 27, popUpWidth, 20);
  compModeLabel_->setGeometry(4, 53, 44, 18);
  compMode_->setGeometry(48, 52, w - 52, 20);
  opacityStrip_->setGeometry(0, 76, w, 31);
  // Both pointers are null until a layer has been placed, as in the constructor's call. At width
  // 300 the slider spans 3 to 264 and the button 266 to 294.
  if (currentAlphaSlider_) currentAlphaSlider_->setFrame(QRectF(3, 6, w - 39, 22));
  if (currentAlphaButton_) currentAlphaButton_->setFrame(QRectF(w - 34, 3, 28, 25));
}

bool LayerSourceCompUIController::usable() const {
  // The tests run from left to right, so the window is asked only when it exists. Callers
  // dereference currentlyDisplayedLayer() without another check, relying on the last test.
  return !deleted_ && window_ && !window_->deleted() && window_->currentlyDisplayedLayer();
}

void LayerSourceCompUIController::populateCompFilterTypes() {
  if (!compositor_) return;
  // The whole menu is replaced by a new one and release() ends this side's ownership of it. A
  // caller that wants to keep the selection must remember the title and select it again.
  compMode_->setMenu(CompModePopUp::makeMenu(compositor_->compModeLists()).release());
}

void LayerSourceCompUIController::compModesChangedNotification() {
  // The title has to be read before the menu is replaced. Selecting it again matters even when no
  // layer is shown, since update() then returns early; with a layer shown, update() puts the
  // layer's own comp name on top.
  const QString previous = compMode_->titleOfSelectedItem();
  populateCompFilterTypes();
  compMode_->selectItemWithTitle(previous);
  if (!compMode_->selectedItem() && !previous.isEmpty())
    Log::line(QStringLiteral("\t\terr: LayerSourceCompUIController selected comp mode %1 no longer "
                             "available")
                  .arg(previous));
  update();
}

void LayerSourceCompUIController::sourceTypeButtonUsed() {
  if (!usable()) return;
  const QString title = sourceType_->titleOfSelectedItem();
  Layer* layer = window_->currentlyDisplayedLayer();
  const QString name = title == kNone ? Layer::kNil : title;
  // Choosing the source the layer already has ends here, without taking the render lock or asking
  // for the source again.
  if (name == layer->currentSourceAsString()) return;
  // The render lock covers just the change of source. It is released before the window refreshes
  // its controls.
  compositor_->spinRenderLock();
  layer->useSourceNamed(name);
  compositor_->unlockRenderLock();
  window_->updateSourceCompUI();
}

void LayerSourceCompUIController::sourceControlsButtonUsed() {
  if (!usable()) return;
  if (sourceControls_->titleOfSelectedItem() != kEject) return;
  // A layer without a source skips the eject, but the window still refreshes so that the controls
  // show the layer's present state.
  if (VidSourceObject* source = window_->currentlyDisplayedLayer()->currentSource())
    source->ejectButtonUsed();
  window_->updateSourceCompUI();
}

// The item's data is {identifier, kind}.
void LayerSourceCompUIController::compModeButtonUsed() {
  if (!usable()) return;
  Layer& layer = *window_->currentlyDisplayedLayer();
  const QAction* item = compMode_->selectedItem();
  // QStringList::value() answers an empty string past the end, so a missing item, or one without
  // data, reaches apply() as an empty name and kind.
  const QStringList data = item ? item->data().toStringList() : QStringList();
  const QString name = data.value(0);
  const QString kind = data.value(1);
  LayerCompModeChoice::apply(*compositor_, layer, name, kind);
  compositor_->updateLayerView();
}

void LayerSourceCompUIController::textPlayerStyleButtonUsed() {
  if (!usable()) return;
  // The source is checked again because the style applies to a QC source only; another kind, or no
  // source, ignores the choice.
  VidSourceObject* source = window_->currentlyDisplayedLayer()->currentSource();
  if (source && source->name() == VidSourceObject::kQCSource)
    source->setTextStyleWithStyleNamed(textStyle_->titleOfSelectedItem());
}

void LayerSourceCompUIController::update() {
  if (!usable()) return;
  Layer& layer = *window_->currentlyDisplayedLayer();
  updateSourceControls(layer);
  // A layer that gives no comp name leaves the pop-up's selection as it was.
  if (const std::optional<QString> comp = layer.compName()) compMode_->selectItemWithTitle(*comp);
  placeOpacityControls(layer);
}

void LayerSourceCompUIController::showSourceControls(bool type, bool controls, bool file, bool tap,
                                                     bool style) {
  sourceType_->setVisible(type);
  sourceTypeLabel_->setVisible(type);
  sourceControls_->setVisible(controls);
  fileName_->setVisible(file);
  // One label serves both rows, so it shows for a file or a tap and its text follows `tap`.
  fileNameLabel_->setVisible(file || tap);
  fileNameLabel_->setText(tap ? QStringLiteral("Tap") : QStringLiteral("File"));
  if (tap)
    tapMenu_->show();
  else
    tapMenu_->hide();
  textStyle_->setVisible(style);
}

void LayerSourceCompUIController::updateSourceControls(Layer& layer) {
  // For a group the source controls are hidden and nothing is read from a source. The hidden
  // pop-up keeps its last selected item.
  if (layer.groupFlag()) {
    showSourceControls(false, false, false, false, false);
    fileNameLabel_->hide();
    return;
  }
  VidSourceObject* source = layer.currentSource();
  const QString kind = source ? source->name() : QString();
  // The position doubles as the item index for selectItemAtIndex() below; -1 means the kind is not
  // in the list.
  const int item = int(sourceClassNames().indexOf(kind));
  if (item < 0) return;  // a source of another kind leaves the controls
  const std::shared_ptr<QKFile> file = source ? source->currentFile() : nullptr;
  const QString fileName = file ? file->name() : kNone;
  if (!source) {
    showSourceControls(true, false, false, false, false);
    fileName_->setText(kNone);
  } else if (kind == VidSourceObject::kMovieSource) {
    showSourceControls(true, true, true, false, false);
    fileName_->setText(fileName);
  } else if (kind == VidSourceObject::kQCSource) {
    // The style pop-up appears only when the QC source's current file is of the text kind; other
    // QC files show just their name.
    const bool text = file && file->qkFileType() == QKFile::kTextKind;
    showSourceControls(true, true, true, false, text);
    fileName_->setText(fileName);
    if (text) {
      // Styles are matched by the patch's file name with its suffix: a path ending in "/Bold.qtz"
      // selects the item titled "Bold.qtz". Without a match the selection stays.
      const QString style = QFileInfo(source->currentPatchPath()).fileName();
      if (textStyle_->menu())
        for (QAction* action : textStyle_->menu()->actions())
          if (action->text() == style) textStyle_->selectItem(action);
    }
  } else if (kind == VidSourceObject::kTapSource) {
    showSourceControls(true, false, false, true, false);
    fileName_->setText(kNone);
    // The passive call only shows the tap the source already receives; it does not send a choice
    // back to the layer.
    tapMenu_->passivelySelectTapNamed(source->receivingTapName());
  } else if (kind == VidSourceObject::kWebSource) {
    showSourceControls(true, true, true, false, false);
    fileName_->setText(QStringLiteral("WebURL"));
  } else {
    // Only the image source is left here, since unlisted kinds returned above and the others have
    // their own branches.
    showSourceControls(true, true, true, false, false);
    fileName_->setText(QStringLiteral("Image"));
  }
  sourceType_->selectItemAtIndex(item);
}

void LayerSourceCompUIController::handBackOpacityControls() {
  // The pointers are QPointers, so a control that was deleted meanwhile reads as null and is
  // skipped.
  for (QWidget* widget : {static_cast<QWidget*>(currentAlphaSlider_.data()),
                          static_cast<QWidget*>(currentAlphaButton_.data())}) {
    if (!widget) continue;
    widget->hide();
    widget->setParent(previousHolder_);
  }
  // Clearing the pointers makes a second call do nothing and lets layOut() skip controls that are
  // no longer in the strip.
  currentAlphaSlider_ = nullptr;
  currentAlphaButton_ = nullptr;
  previousHolder_ = nullptr;
}

void LayerSourceCompUIController::placeOpacityControls(Layer& layer) {
  QKSliderControl* slider = layer.alphaSlider();
  QKButton* button = layer.alphaButton();
  // The previous layer's controls go back to that layer.
  if (currentAlphaSlider_ && currentAlphaSlider_ != slider) {
    currentAlphaSlider_->hide();
    currentAlphaSlider_->setParent(previousHolder_);
  }
  if (currentAlphaButton_ && currentAlphaButton_ != button) {
    currentAlphaButton_->hide();
    currentAlphaButton_->setParent(previousHolder_);
  }
  // The holder may change only after the old controls have gone back, because the steps above
  // still need the previous layer's holder.
  previousHolder_ = layer.controlHolder();
  currentAlphaSlider_ = slider;
  currentAlphaButton_ = button;
  if (slider) {
    // Qt hides a widget when its parent changes, so show() has to follow setParent().
    slider->setParent(opacityStrip_);
    slider->show();
  }
  if (button) {
    button->setParent(opacityStrip_);
    button->show();
  }
  // Newly placed controls get their frames only here, after the pointers have been set.
  layOut();
}
