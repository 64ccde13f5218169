// A test that starts from empty user defaults of its own: a new temp folder
// `dir` whose "defaults.plist" keeps them, and no alerts recorded or answers
// scripted by an earlier test (nor left for a later one).
#pragma once

#include "platform/foundation/Alert.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TestEnvironment.h"

#include <QString>

#include <gtest/gtest.h>

class FreshDefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = TestEnvironment::makeTempDir();
    UserDefaults::standard().resetForTesting();
    UserDefaults::standard().setFilePath(dir + QStringLiteral("/defaults.plist"));
    Alert::clearRecorded();
    Alert::clearScriptedAnswers();
  }
  void TearDown() override { Alert::clearScriptedAnswers(); }

  QString dir;
};
