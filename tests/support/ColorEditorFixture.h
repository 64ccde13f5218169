#pragma once

#include "app/prefs/ColorInterfaceManager.h"
#include "framework/controls/QKButtonManager.h"
#include "framework/controls/QKSliderManager.h"
#include "framework/render/InterfaceColorScheme.h"
#include "tests/support/OwnUserDataFolder.h"

#include <gtest/gtest.h>

#include <memory>

// The colour editor over a themes folder of the test's own, with the
// button and slider managers whose groups it edits. The application's live
// scheme is shared by every test in the process: the colours chosen in a
// test are taken back after it.
class ColorEditorFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  static InterfaceColorScheme& scheme();

  OwnUserDataFolder data_;  // the themes folder starts empty
  const InterfaceColorScheme schemeBefore_ = scheme();
  QKButtonManager buttons_;
  QKSliderManager sliders_;
  std::unique_ptr<ColorInterfaceManager> editor_;
};
