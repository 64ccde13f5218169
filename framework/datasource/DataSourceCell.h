#pragma once

#include "framework/datasource/DataSourceMenuAdapter.h"
#include "framework/datasource/DataSourceMenuItem.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QStyledItemDelegate>

#include <functional>

// A table cell that chooses a data source: edited with the flat
// data-source list in a combo box (DataSourceMenuAdapter::createComboBox),
// its item i standing for the list's item i, the cell's edit role. `Base`
// draws the cell (a plain delegate its text, a pop-up cell a pop-up). Main
// thread only.
template <class Base>
class DataSourceCell : public Base {
 public:
  using Items = std::function<const DataSourceMenuItems&()>;
  enum class Opens { WhenClicked, AtOnce };

  // `opens`: whether the list drops down as soon as editing begins.
  DataSourceCell(Items items, Opens opens, QObject* parent)
      : Base(parent), items_(std::move(items)), opens_(opens) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                        const QModelIndex&) const override {
    return DataSourceMenuAdapter::createComboBox(items_(), parent);
  }
  // The row's source, or none when it is not listed.
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    auto* box = qobject_cast<QComboBox*>(editor);
    if (!box) return;
    const int listed = index.data(Qt::EditRole).toInt();
    box->setCurrentIndex(listed >= 0 && listed < box->count() ? listed : -1);
    if (opens_ == Opens::AtOnce) box->showPopup();
  }
  // A choice, when one was made.
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override {
    auto* box = qobject_cast<QComboBox*>(editor);
    if (box && box->currentIndex() >= 0) model->setData(index, box->currentIndex(), Qt::EditRole);
  }

 private:
  Items items_;
  Opens opens_;
};
