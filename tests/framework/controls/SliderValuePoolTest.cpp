#include "framework/controls/QKLogSliderCell.h"
#include "framework/controls/QKSliderCell.h"
#include "framework/controls/QKSliderValuePool.h"
#include "framework/datasource/DSFloatInfrequent.h"
#include "framework/datasource/DataSourceController.h"
#include "tests/framework/controls/SliderFakes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

std::uintptr_t addressOf(const QKSliderValueSlot& slot) {
  return reinterpret_cast<std::uintptr_t>(&slot);
}

}  // namespace

// Cells made with slots of one pool keep their value, range and sync flag
// side by side in one cache-line-aligned block, each in its own slot.
TEST(SliderValuePool, CellsKeepTheirValuesPackedEachInItsOwnSlot) {
  QKSliderValuePool pool;
  std::vector<QKSliderCell::Ptr> cells{QKSliderCell::create(pool.take()),
                                       QKLogSliderCell::create(pool.take()),
                                       QKSliderCell::create(pool.take())};
  const std::uintptr_t first = addressOf(cells[0]->valueSlot());
  EXPECT_EQ(first % 64, 0u);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    SCOPED_TRACE(i);
    const QKSliderCell& cell = *cells[i];
    EXPECT_EQ(addressOf(cell.valueSlot()), first + i * sizeof(QKSliderValueSlot));
    EXPECT_EQ(cell.value(), 0.5f);  // a new cell's defaults
    EXPECT_EQ(cell.minRange(), 0.0f);
    EXPECT_EQ(cell.maxRange(), 1.0f);
    EXPECT_FALSE(cell.syncFlag());
  }
  for (std::size_t i = 0; i < cells.size(); ++i) {
    cells[i]->setMinRange(float(i));
    cells[i]->setMaxRange(float(10 + i));
    cells[i]->setValueWithRangedValue(float(5 + i), false);
  }
  for (std::size_t i = 0; i < cells.size(); ++i) {
    SCOPED_TRACE(i);
    const QKSliderValueSlot& slot = cells[i]->valueSlot();
    EXPECT_EQ(slot.minRange.load(), float(i));
    EXPECT_EQ(slot.maxRange.load(), float(10 + i));
    EXPECT_EQ(slot.value.load(), cells[i]->value());
    EXPECT_NEAR(cells[i]->rangedValue(), float(5 + i), 1e-4);
  }
  for (const auto& cell : cells) cell->prepareToBeDeleted();
}

// A cell made without a slot keeps its values in itself.
TEST(SliderValuePool, ACellWithoutASlotKeepsItsOwn) {
  auto cell = QKSliderCell::create();
  const auto begin = reinterpret_cast<std::uintptr_t>(cell.get());
  EXPECT_GE(addressOf(cell->valueSlot()), begin);
  EXPECT_LT(addressOf(cell->valueSlot()), begin + sizeof(QKSliderCell));
  cell->setValue(0.25f);
  EXPECT_EQ(cell->valueSlot().value.load(), 0.25f);
  cell->prepareToBeDeleted();
}

// A full block gives way to a new one, and a block lives as long as a cell
// uses one of its slots, after the pool has gone.
TEST(SliderValuePool, BlocksFillUpAndOutliveThePoolWhileACellUsesThem) {
  std::weak_ptr<QKSliderValueSlot> firstBlock;
  QKSliderCell::Ptr survivor;
  {
    QKSliderValuePool pool;
    std::vector<std::shared_ptr<QKSliderValueSlot>> slots;
    for (int i = 0; i < QKSliderValuePool::kSlotsPerBlock; ++i) slots.push_back(pool.take());
    const std::shared_ptr<QKSliderValueSlot> next = pool.take();
    EXPECT_EQ(addressOf(*next) % 64, 0u);
    EXPECT_NE(addressOf(*next), addressOf(*slots.back()) + sizeof(QKSliderValueSlot));
    firstBlock = slots.front();
    survivor = QKSliderCell::create(slots.back());
    pool.startNewBlock();
    EXPECT_NE(addressOf(*pool.take()), addressOf(*next) + sizeof(QKSliderValueSlot));
  }
  EXPECT_FALSE(firstBlock.expired());
  survivor->setValue(0.75f);
  EXPECT_EQ(survivor->value(), 0.75f);
  survivor->prepareToBeDeleted();
  survivor.reset();
  EXPECT_TRUE(firstBlock.expired());
}

// Values pushed by a bound source and the binding itself land in the slot.
TEST(SliderValuePool, ABindingAndItsValuesLandInTheSlot) {
  FakeSliderManager manager;
  DataSourceController dsc{DataSourceController::TickThread::Manual};
  manager.controller = &dsc;
  dsc.setSliderManager(&manager);
  QKSliderValuePool pool;
  ViewedSlider slider(QKSliderCell::create(pool.take()));
  manager.add(slider.cell);
  const KeyPath path{"ZAPH", "LFO"};
  auto source = DSFloatInfrequent::createWithName(path.last());
  ASSERT_TRUE(dsc.setDataSource(source, path));
  ASSERT_TRUE(slider.cell->useThisSource(path));
  slider.cell->setSyncFlag(true);
  const QKSliderValueSlot& slot = slider.cell->valueSlot();
  EXPECT_TRUE(slot.syncFlag.load());
  source->setValue(0.25f);
  EXPECT_FLOAT_EQ(slot.value.load(), 0.25f);
  slider.cell->setSyncFlag(false);
  EXPECT_FALSE(slot.syncFlag.load());
}
