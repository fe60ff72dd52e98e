// List rows and the thread tree show names and subjects in the set each
// message names, else in the set of their area, else in the default set.
#include <gtest/gtest.h>

#include <atomic>

#include "access/text_sets.h"
#include "core/area_record.h"
#include "core/charset_codes.h"
#include "core/fixed_field.h"
#include "lists/thread_tree.h"
#include "lists/ui/message_list_models.h"
#include "testing/fake_header_reader.h"

namespace ruxo {
namespace {

class ListSets : public ::testing::Test {
protected:
    void SetUp() override {
        ClearAreaTable();
        AreaRecord latin{};
        CopyField(latin.tag, sizeof latin.tag, "DE.TEST");
        latin.flags = CHARSET_LATIN1;
        AppendArea(latin);
        AreaRecord plain{};
        CopyField(plain.tag, sizeof plain.tag, "RU.TEST");
        plain.flags = CHARSET_IBMPC;
        AppendArea(plain);
        // Subject "Grüße" in LATIN-1, and "Привет" in CP866.
        area_.Add(1, testing::MakeHeader("J\xFCrgen", "All",
                                         "Gr\xFC\xDF"
                                         "e"));
        area_.Add(2, testing::MakeHeader("\x88\xA2\xA0\xAD", "All", "\x8F\xE0\xA8\xA2\xA5\xE2"));
    }
    void TearDown() override {
        ClearAreaTable();
        SetDefaultTextSet(TextSet::Cp437);
    }
    // The plain list's row texts for the area.
    QStringList PlainRows(int area) {
        auto cache = std::make_shared<PlainListCache>(area, std::vector<std::uint32_t>{1, 2});
        MarkRules rules;
        EXPECT_TRUE(cache->Load(0, area_, rules));
        EXPECT_TRUE(cache->Load(1, area_, rules));
        PlainListModel model;
        model.SetCache(cache);
        return {model.data(model.index(0), Qt::DisplayRole).toString(),
                model.data(model.index(1), Qt::DisplayRole).toString()};
    }
    testing::FakeArea area_;
};

TEST_F(ListSets, PlainRowsUseTheAreaSetThenTheDefault) {
    EXPECT_EQ(PlainRows(0)[0], QStringLiteral("Grüße"));  // LATIN-1 area
    // An area with IBMPC and the default set: code page 437.
    EXPECT_EQ(PlainRows(1)[1], QStringLiteral("Åα¿óÑΓ"));
    // The configuration's IBMPC yields to the default set.
    SetDefaultTextSet(TextSet::Cp866);
    EXPECT_EQ(PlainRows(1)[1], QStringLiteral("Привет"));
    EXPECT_EQ(PlainRows(0)[0], QStringLiteral("Grüße"));
}

TEST_F(ListSets, PlainRowsUseTheSetEachMessageNames) {
    // Two messages of one LATIN-1 area: one names CP866, the other nothing.
    area_.SetTextSet(2, TextSet::Cp866);
    const QStringList rows = PlainRows(0);
    EXPECT_EQ(rows[0], QStringLiteral("Grüße"));   // the area's LATIN-1
    EXPECT_EQ(rows[1], QStringLiteral("Привет"));  // its own CP866
    area_.SetTextSet(1, TextSet::Koi8R);           // wrongly named: shown as named
    EXPECT_NE(PlainRows(0)[0], QStringLiteral("Grüße"));
}

TEST_F(ListSets, ThreadTreeUsesTheAreaSet) {
    SetDefaultTextSet(TextSet::Cp866);
    std::atomic<bool> abort{false};
    ThreadTreeItemModel model;
    model.SetArea(1);
    ASSERT_TRUE(model.Insert(
        BuildThreadTree(area_, TreeMode::AllMessages, kDefaultReadMask, abort, {}).tree,
        MarkRules{}, nullptr));
    QStringList texts;
    for (int g = 0; g < model.rowCount(); ++g) {
        const QModelIndex group = model.index(g, 0);
        texts << model.data(group, Qt::DisplayRole).toString();
        for (int r = 0; r < model.rowCount(group); ++r)
            texts << model.data(model.index(r, 0, group), Qt::DisplayRole).toString();
    }
    EXPECT_TRUE(texts.join('|').contains(QStringLiteral("Привет")))
        << texts.join('|').toStdString();
    EXPECT_TRUE(texts.join('|').contains(QStringLiteral("Иван"))) << texts.join('|').toStdString();
}

// Group subject and sender of every message of the tree, in tree order.
QStringList TreeTexts(const ThreadTreeItemModel& model) {
    QStringList texts;
    for (int g = 0; g < model.rowCount(); ++g) {
        const QModelIndex group = model.index(g, 0);
        for (int r = 0; r < model.rowCount(group); ++r)
            texts << model.data(group, Qt::DisplayRole).toString() + QStringLiteral(" / ") +
                         model.data(model.index(r, 0, group), Qt::DisplayRole).toString();
    }
    return texts;
}

TEST_F(ListSets, ThreadTreeUsesTheSetEachMessageNames) {
    // In the LATIN-1 area: message 1 names nothing, message 2 names CP866,
    // message 3 UTF-8; message 4 has the bytes of message 2 but names KOI8-R.
    area_.SetTextSet(2, TextSet::Cp866);
    area_.Add(3, testing::MakeHeader("\xE5\xB1\xB1\xE7\x94\xB0", "All",
                                     "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD"));
    area_.SetTextSet(3, TextSet::Utf8);
    area_.Add(4, testing::MakeHeader("\x88\xA2\xA0\xAD", "All", "\x8F\xE0\xA8\xA2\xA5\xE2"));
    area_.SetTextSet(4, TextSet::Koi8R);
    std::atomic<bool> abort{false};
    ThreadTreeItemModel model;
    model.SetArea(0);
    const TreeBuildOutcome built =
        BuildThreadTree(area_, TreeMode::AllMessages, kDefaultReadMask, abort, {});
    ASSERT_EQ(built.tree.messages.size(), 4u);
    EXPECT_EQ(built.tree.messages[1].set, TextSet::Cp866);
    ASSERT_TRUE(model.Insert(built.tree, MarkRules{}, nullptr));
    QStringList texts = TreeTexts(model);
    texts.sort();
    // The same subject bytes in CP866 and KOI8-R are two subjects, not one group.
    QStringList expected{QStringLiteral("Grüße / Jürgen"), QStringLiteral("Καλημέ / 山田"),
                         QStringLiteral("Привет / Иван"),
                         QString::fromUtf8(TextToUtf8(TextSet::Koi8R, "\x8F\xE0\xA8\xA2\xA5\xE2")) +
                             QStringLiteral(" / ") +
                             QString::fromUtf8(TextToUtf8(TextSet::Koi8R, "\x88\xA2\xA0\xAD"))};
    expected.sort();
    EXPECT_EQ(texts, expected) << texts.join('|').toStdString();
}

}  // namespace
}  // namespace ruxo
