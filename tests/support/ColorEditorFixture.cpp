/*
 * Opens the colour editor on a clean alert record, and afterwards undoes what a test changed in
 * the defaults and the shared scheme.
 */
#include "tests/support/ColorEditorFixture.h"

#include "app/prefs/ColorThemeStore.h"
#include "framework/render/TheApplication.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/UserDefaults.h"

void ColorEditorFixture::SetUp() {
  Alert::clearRecorded();
  editor_ = std::make_unique<ColorInterfaceManager>();
  editor_->pushAllColorsToUI();
}

void ColorEditorFixture::TearDown() {
  // The editor goes first, before the state it works on is restored.
  editor_.reset();
  UserDefaults::standard().remove(ColorThemeStore::kDefaultsKey);
  scheme() = schemeBefore_;
}

InterfaceColorScheme& ColorEditorFixture::scheme() {
  return TheApplication::instance()->colorScheme();
}
