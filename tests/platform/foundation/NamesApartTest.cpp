// Names another program's set may hold, which differ only in what a set
// file cannot hold: each that would be saved as another's name is taken
// under one of its own, and names a file holds as they are keep them.
#include "platform/foundation/NamesApart.h"

#include <gtest/gtest.h>

#include <QChar>

namespace {

const QString kHigh(QChar(0xD800));
const QString kLow(QChar(0xDC00));
const QString kBad(QChar(0xFFFD));

struct NamesCase {
  const char* what;
  QStringList names;
  QMap<QString, QString> apart;
};

void PrintTo(const NamesCase& c, std::ostream* os) { *os << c.what; }

class NamesApartCases : public ::testing::TestWithParam<NamesCase> {};

TEST_P(NamesApartCases, GivesANameOfItsOwnToEachNameAFileWouldMerge) {
  EXPECT_EQ(NamesApart::of(GetParam().names), GetParam().apart);
}

INSTANTIATE_TEST_SUITE_P(
    Sets, NamesApartCases,
    ::testing::Values(NamesCase{"distinctNames", {"A", "B", "A" + kBad}, {}},
                      NamesCase{"oneNameRepeated", {"A" + kHigh, "A" + kHigh}, {}},
                      NamesCase{"twoLoneSurrogates",
                                {"A" + kHigh, "A" + kLow},
                                {{"A" + kLow, "A" + kBad + " 2"}}},
                      NamesCase{"aControlCharacterAndANoncharacter",
                                {"A\a", QStringLiteral("A") + QChar(0xFFFE)},
                                {{QStringLiteral("A") + QChar(0xFFFE), "A" + kBad + " 2"}}},
                      NamesCase{"theStorableNameKeepsItsNameWhereverItStands",
                                {"A" + kHigh, "A" + kBad},
                                {{"A" + kHigh, "A" + kBad + " 2"}}},
                      NamesCase{"aFreeNameSkipsTheNamesTheSetHas",
                                {"A" + kHigh, "A" + kLow, "A" + kBad + " 2", "A\a"},
                                {{"A" + kLow, "A" + kBad + " 3"}, {"A\a", "A" + kBad + " 4"}}},
                      NamesCase{"aNameHoldingAPlaceholderKeepsIt",
                                {"%1" + kHigh, "%1" + kLow},
                                {{"%1" + kLow, "%1" + kBad + " 2"}}}),
    [](const ::testing::TestParamInfo<NamesCase>& info) { return info.param.what; });

}  // namespace
