/*
 * Turns a page list, a view size and a column count into tab and cell rectangles, and turns points
 * back into pages and cell indices. Nothing is stored between calls: layout() stacks the blocks
 * from the top down, and contentHeight() and hitTest() both start from its result, so they agree
 * on where a block lies. The auto-close functions skip layout() and treat the view as one grid.
 */
#include "app/mediabin/MBGridGeometry.h"

#include <algorithm>
#include <cmath>

namespace MBGridGeometry {

namespace {

// Half-open, as a click on a shared edge belongs to the upper-right cell.
bool contains(const QRectF& rect, const QPointF& point) {
  return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top() &&
         point.y() < rect.bottom();
}

// A zero divisor, as from a view too narrow for cells, gives 0 instead of a division by zero.
int ceilDiv(double a, double b) { return b > 0 ? static_cast<int>(std::ceil(a / b)) : 0; }

}  // namespace

int clampColumns(int columns) { return std::clamp(columns, kMinColumns, kMaxColumns); }

QSizeF cellSize(double width, int columns) {
  // With a width of 803 and 8 columns a cell is 100 by 75; a width below 3 gives an empty cell,
  // not a negative one.
  const double w = std::max(0.0, (width - 3.0) / clampColumns(columns));
  return {w, 0.75 * w};
}

int rows(const Page& page, int columns, int listenerCount) {
  columns = clampColumns(columns);
  // With 10 listeners and 8 columns the current page gets 2 rows even when it has no entries.
  const int minimum = page.current ? std::max(1, ceilDiv(listenerCount, columns)) : 1;
  return std::max(minimum, ceilDiv(page.entryCount, columns));
}

std::vector<Block> layout(const std::vector<Page>& pages, double width, double height, int columns,
                          int listenerCount) {
  const QSizeF cell = cellSize(width, columns);
  std::vector<Block> blocks;
  double y = height;
  for (const Page& page : pages) {
    Block block;
    block.pageId = page.id;
    y -= kTabHeight;
    block.tabY = y;
    if (page.exists && page.expanded) {
      block.rows = rows(page, columns, listenerCount);
      block.gridHeight = block.rows * cell.height();
      // The 2 extra points leave one above and one below the cells. From a height of 400 with two
      // rows of 75, the tab is at 387, y falls to 235 and the cells span 236 to 386.
      y -= block.gridHeight + 2.0;
      block.gridBottom = y + 1.0;
      block.showsGrid = true;
    } else {
      block.gridBottom = y;
    }
    blocks.push_back(block);
  }
  return blocks;
}

double contentHeight(const std::vector<Page>& pages, double width, int columns, int listenerCount) {
  // With the top at 0 the blocks run into negative y, so the negated bottom of the last one is the
  // height needed: 165 for one page with two rows of 75.
  const std::vector<Block> blocks = layout(pages, width, 0.0, columns, listenerCount);
  if (blocks.empty()) return 0.0;
  const Block& last = blocks.back();
  return -(last.showsGrid ? last.gridBottom - 1.0 : last.tabY);
}

Hit hitTest(const QPointF& point, const std::vector<Page>& pages, double width, double height,
            int columns, int listenerCount) {
  const QSizeF cell = cellSize(width, columns);
  for (const Block& block : layout(pages, width, height, columns, listenerCount)) {
    // The triangle lies inside the tab, so it has to be tested first.
    if (contains(QRectF(1, block.tabY + 1, 12, 11), point))
      return {Hit::DisclosureTriangle, block.pageId, -1};
    if (contains(QRectF(0, block.tabY, width - 1, kTabHeight), point))
      return {Hit::PageTab, block.pageId, -1};
    if (!block.showsGrid || cell.width() <= 0) continue;
    if (contains(QRectF(1, block.gridBottom, width - 3, block.gridHeight), point)) {
      const int column = static_cast<int>((point.x() - 1.0) / cell.width());
      // Rows count from the top but y grows upwards: with 2 rows of 75, a point 10 above the
      // grid's bottom is in row 1, one 80 above in row 0.
      const int row = block.rows - ceilDiv(point.y() - block.gridBottom, cell.height());
      if (column < 0 || column >= clampColumns(columns) || row < 0 || row >= block.rows) return {};
      return {Hit::Grid, block.pageId, column + row * clampColumns(columns)};
    }
  }
  return {};
}

int autoCloseRows(int entryCount, double width, double height, int columns, int listenerCount) {
  columns = clampColumns(columns);
  const QSizeF cell = cellSize(width, columns);
  // Rows also fill the view: a height of 400 with cells 75 high needs 6.
  return std::max({ceilDiv(listenerCount, columns), ceilDiv(height, cell.height()),
                   ceilDiv(entryCount, columns), 1});
}

Hit autoCloseHitTest(const QPointF& point, long currentPageId, double width, double height,
                     int columns) {
  const QSizeF cell = cellSize(width, columns);
  if (cell.width() <= 0) return {Hit::Grid, currentPageId, 0};
  const int column = static_cast<int>(point.x() / cell.width());
  const int row = static_cast<int>((height - point.y()) / cell.height());
  return {Hit::Grid, currentPageId, column + row * clampColumns(columns)};
}

QRectF cellRect(const Block& block, int index, double width, int columns) {
  columns = clampColumns(columns);
  const QSizeF cell = cellSize(width, columns);
  const int row = index / columns;
  const int column = index % columns;
  // For 2 rows of 75 from 236 and 8 columns of 100, index 9 is row 1, column 1, with its frame at
  // (101, 237).
  const double rowBottom = block.gridBottom + (block.rows - 1 - row) * cell.height();
  return {column * cell.width() + 1.0, rowBottom + 1.0, cell.width() - 2.0, cell.height() - 2.0};
}

QString pageTitle(const QString& name, long fileCount) {
  return fileCount == 1 ? QStringLiteral("%1 :: %2 item").arg(name, QString::number(fileCount))
                        : QStringLiteral("%1 :: %2 items").arg(name, QString::number(fileCount));
}

}  // namespace MBGridGeometry
