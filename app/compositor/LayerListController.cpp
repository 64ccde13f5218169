/*
 * Ties the layer outline to its model and registers itself as the compositor's layer list for as
 * long as it lives. Edits in the comp column go through a pop-up delegate to the model, double
 * clicks go to the callback given at construction, and the delete key comes back here. Deletion is
 * the one step put off: it is queued to run between frames, so it holds the layers in a way that
 * allows for their going away first.
 */
#include "app/compositor/LayerListController.h"

#include "app/compositor/Compositor.h"
#include "app/compositor/Layer.h"
#include "app/compositor/LayerListModel.h"
#include "app/compositor/LayerListOutlineView.h"
#include "app/effects/CompModePopUp.h"

#include <QComboBox>
#include <QHeaderView>
#include <QStyledItemDelegate>

namespace {

// The comp column edits with a pop-up of the comp-mode titles; the model
// gets the chosen index.
class CompModeDelegate : public QStyledItemDelegate {
 public:
  CompModeDelegate(Compositor* compositor, QObject* parent)
      : QStyledItemDelegate(parent), compositor_(compositor) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                        const QModelIndex&) const override {
    auto* box = new QComboBox(parent);
    CompModePopUp::fillPopUp(compositor_->compModeLists(), *box);
    return box;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    auto* box = static_cast<QComboBox*>(editor);
    // The model gives -1 for a layer whose comp mode is not in the list. No item carries that
    // value, so the pop-up then opens with nothing chosen.
    box->setCurrentIndex(box->findData(index.data(Qt::EditRole).toInt()));
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override {
    const QVariant choice = static_cast<QComboBox*>(editor)->currentData();
    // An item without data, or no current item, gives an invalid variant and leaves the layer's
    // comp mode alone.
    if (choice.isValid()) model->setData(index, choice.toInt());
  }

 private:
  Compositor* compositor_;
};

}  // namespace

LayerListController::LayerListController(Compositor* compositor, QWidget* parent,
                                         OpenLayer openLayer)
    : compositor_(compositor),
      model_(std::make_unique<LayerListModel>(compositor)),
      view_(new LayerListOutlineView(parent)) {
  view_->setModel(model_.get());
  // A view does not take ownership of its delegate, so the delegate is made a child of the view
  // and goes with it.
  view_->setItemDelegateForColumn(LayerListModel::CompColumn,
                                  new CompModeDelegate(compositor, view_));
  view_->header()->setStretchLastSection(true);
  view_->setColumnWidth(LayerListModel::NameColumn, 110);
  view_->setDeleteKeyPressed([this] { deleteKeyPressed(); });
  QObject::connect(view_, &QTreeView::doubleClicked, view_,
                   [this, open = std::move(openLayer)](const QModelIndex& index) {
                     if (open) open(model_->layerAt(index));
                   });
  compositor_->setLayerView(this);
}

LayerListController::~LayerListController() {
  // The registration is withdrawn only if it is still this one, so that a list registered later
  // stays in place.
  if (compositor_->layerView() == this) compositor_->setLayerView(nullptr);
  // The outline belongs to its parent widget and is not deleted here. It lets go of the model,
  // which is destroyed with this object.
  view_->setModel(nullptr);
}

std::vector<Layer*> LayerListController::selectedLayers() const {
  // There is no selection model while the view has no model, and the result is then empty.
  QModelIndexList rows =
      view_->selectionModel() ? view_->selectionModel()->selectedRows() : QModelIndexList();
  std::vector<Layer*> layers;
  for (const QModelIndex& row : rows)
    if (Layer* layer = model_->layerAt(row)) layers.push_back(layer);
  // Qt gives the selected rows in no promised order, while callers expect the top row first.
  std::sort(layers.begin(), layers.end(), [](const Layer* a, const Layer* b) {
    return a->orderedLayerIndex() < b->orderedLayerIndex();
  });
  return layers;
}

void LayerListController::selectLayers(const std::vector<Layer*>& layers) {
  view_->clearSelection();
  for (Layer* layer : layers)
    view_->selectionModel()->select(model_->indexOf(layer),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void LayerListController::deselectAll() { view_->clearSelection(); }

void LayerListController::update() {
  model_->reload();
  const QModelIndex first = model_->index(0, 0);
  // With no layers the index is invalid and there is nothing to expand. Otherwise the reset has
  // collapsed the rows and the first is opened again.
  if (first.isValid()) view_->expandRecursively(first);
}

// The layers selected now go, whatever is selected by the time their turn
// comes.
void LayerListController::deleteKeyPressed() {
  std::vector<std::shared_ptr<Layer>> chosen;
  // Goes through the compositor for a shared pointer, since a weak one cannot be made from the
  // bare pointer. A layer the compositor does not give one for is passed over.
  for (Layer* layer : selectedLayers())
    if (auto shared = compositor_->sharedLayer(layer)) chosen.push_back(std::move(shared));
  deselectAll();
  std::vector<std::weak_ptr<Layer>> held(chosen.begin(), chosen.end());
  // The task captures the compositor and not this object, which may be gone by the time it runs.
  Compositor* compositor = compositor_;
  compositor->runBetweenFrames([compositor, held] {
    // Weak pointers keep the queue from prolonging a layer's life: if one of three chosen layers
    // has gone meanwhile, the other two are deleted. The shared pointers taken here then hold
    // those two until deleteLayers has returned.
    std::vector<std::shared_ptr<Layer>> kept;
    for (const std::weak_ptr<Layer>& weak : held)
      if (auto layer = weak.lock()) kept.push_back(std::move(layer));
    std::vector<Layer*> layers;
    for (const auto& layer : kept) layers.push_back(layer.get());
    compositor->deleteLayers(layers);
  });
}
