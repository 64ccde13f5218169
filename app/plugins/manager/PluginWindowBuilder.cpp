/*
 * Assembles a palette window step by step and then gives it away. The constructor puts a content
 * view into a new window, `column` lays out that view's body, and the static helpers make or fill
 * the rows. Until `take` the builder owns the window, so a builder that is dropped earlier
 * destroys it along with its contents. `optionsSheet` needs the window as parent and therefore has
 * to come before `take`.
 */
#include "app/plugins/manager/PluginWindowBuilder.h"

#include "framework/controls/QKButton.h"
#include "framework/toolkit/BlackTranslucentPanel.h"
#include "framework/toolkit/QKWindow.h"
#include "framework/toolkit/QKWindowContentView.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTableView>
#include <QLabel>
#include <QVBoxLayout>

PluginWindowBuilder::PluginWindowBuilder(const QRectF& frame, QKWindowContentView* content)
    : window_(std::make_unique<QKWindow>(frame)),
      content_(content ? content : new QKWindowContentView) {
  window_->setContentView(content_);
}

// Defaulted here and not in the header, because unique_ptr needs the complete QKWindow to delete
// it and the header only declares that class.
PluginWindowBuilder::~PluginWindowBuilder() = default;

QWidget* PluginWindowBuilder::body() const { return content_->body(); }

void PluginWindowBuilder::resizable(const QSizeF& minimum) {
  // QSizeF is empty when either side is zero or less, so the default argument sets no minimum, and
  // neither does 200 by 0.
  if (!minimum.isEmpty()) content_->setMinSize(minimum);
  content_->setAllowResize(true);
}

QGridLayout* PluginWindowBuilder::optionsSheet(const QSize& size,
                                               QPointer<BlackTranslucentPanel>& sheet) {
  // The window is the sheet's parent and deletes it; the caller's QPointer then turns null by
  // itself instead of dangling.
  sheet = new BlackTranslucentPanel(window_.get(), Qt::Dialog | Qt::FramelessWindowHint);
  sheet->resize(size);
  auto* grid = new QGridLayout(sheet);
  grid->setContentsMargins(8, 8, 8, 8);
  return grid;
}

QVBoxLayout* PluginWindowBuilder::column(int margin, int spacing) {
  // Constructing the layout with the body installs it there. A widget takes one layout only, so
  // this is to be called once for a window.
  auto* column = new QVBoxLayout(body());
  column->setContentsMargins(margin, margin, margin, margin);
  column->setSpacing(spacing);
  return column;
}

// Leaves `window_` null. `content_` is a plain pointer, so `body` stays usable after this for as
// long as the new owner keeps the window alive.
std::unique_ptr<QWidget> PluginWindowBuilder::take() { return std::move(window_); }

QKButton* PluginWindowBuilder::button(const QString& title, int type, QWidget* parent, int height) {
  auto* button = new QKButton(parent);
  button->setTitle(title);
  button->setTitle2(title);
  button->setButtonType(type);
  button->setFixedHeight(height);
  return button;
}

void PluginWindowBuilder::addLevelAndTable(QVBoxLayout* column, QWidget* level, QTableView* table,
                                           QAbstractItemModel* model) {
  level->setFixedHeight(8);
  column->addWidget(level);
  table->setModel(model);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->verticalHeader()->hide();
  // The stretch of 1 gives the table the height left over, while the level keeps its fixed 8. The
  // view does not own the model, so the caller has to keep it alive.
  column->addWidget(table, 1);
}

QKButton* PluginWindowBuilder::buttonAt(const QString& title, const QRect& frame, QWidget* parent) {
  auto* button = new QKButton(parent);
  // No button type is set here, so the button keeps the type it was constructed with.
  button->setTitle(title);
  button->setTitle2(title);
  button->setGeometry(frame);
  return button;
}

QLabel* PluginWindowBuilder::label(const QString& text, QWidget* parent, int pixelSize) {
  auto* label = new QLabel(text, parent);
  label->setStyleSheet(QStringLiteral("color: white; font-size: %1px").arg(pixelSize));
  return label;
}

QWidget* PluginWindowBuilder::addView(QWindow* view, QVBoxLayout* column, QWidget* parent) {
  // The container takes ownership of `view`, so the caller must not delete it as well.
  QWidget* container = QWidget::createWindowContainer(view, parent);
  container->setFocusPolicy(Qt::NoFocus);
  column->addWidget(container, 1);
  return container;
}

void PluginWindowBuilder::addTransport(QHBoxLayout* row, QWidget* parent, QKButton* (&loopModes)[3],
                                       QKButton*& flip, QKButton*& pause) {
  const char* const titles[] = {"stop", "loop", "r-loop"};
  // The caller's indices follow the titles: 0 is "stop", 1 is "loop" and 2 is "r-loop". The
  // reference parameter admits arrays of exactly three.
  for (int i = 0; i < 3; ++i) {
    loopModes[i] = button(QString::fromLatin1(titles[i]), 1, parent);
    row->addWidget(loopModes[i]);
  }
  flip = button(QStringLiteral("flip"), 0, parent);
  pause = button(QStringLiteral("pause"), 1, parent);
  row->addWidget(flip);
  row->addWidget(pause);
}
