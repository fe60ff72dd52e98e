// The two tool pages: the ten tools listed by title, the fields of the
// chosen one, storing when another is chosen or the page closes, the
// exclusive file forms, the placeholders of each kind.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <cstring>

#include "app/tool_settings.h"
#include "core/settings.h"

namespace ruxo {
namespace {

class ToolPages : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = g_settings;
        g_settings.areaTools = {};
        g_settings.msgTools = {};
        g_settings.toolsChanged = false;
    }
    void TearDown() override { g_settings = saved_; }
    static QLineEdit* Edit(ToolSettingsWindow& w, int id) {
        return qobject_cast<QLineEdit*>(w.Control(id));
    }
    static QCheckBox* Box(ToolSettingsWindow& w, int id) {
        return qobject_cast<QCheckBox*>(w.Control(id));
    }
    Settings saved_;
};

TEST_F(ToolPages, AreaToolsAreEditedInPlaceAndStoredOnSwitchAndClose) {
    std::strcpy(g_settings.areaTools[1].title, "Packer");
    std::strcpy(g_settings.areaTools[1].program, "/usr/bin/pack");
    g_settings.areaTools[1].flags = kAreaToolAreasBbs | kAreaToolFlush;
    ToolSettingsWindow w(ToolKind::Area, ProcessContext());
    ASSERT_NE(w.List(), nullptr);
    EXPECT_EQ(w.List()->objectName(), QStringLiteral("2430"));
    ASSERT_EQ(w.List()->count(), 10);
    EXPECT_EQ(w.List()->item(0)->text(), QStringLiteral("Tool 1"));
    EXPECT_EQ(w.List()->item(1)->text(), QStringLiteral("Packer"));
    EXPECT_EQ(w.List()->item(9)->text(), QStringLiteral("Tool 10"));

    w.List()->setCurrentRow(1);
    EXPECT_EQ(Edit(w, 2415)->text(), QStringLiteral("/usr/bin/pack"));
    EXPECT_FALSE(Box(w, 2417)->isChecked());
    EXPECT_TRUE(Box(w, 2418)->isChecked());
    EXPECT_TRUE(Box(w, 2419)->isChecked());
    // The two file forms exclude each other.
    Box(w, 2417)->setChecked(true);
    EXPECT_FALSE(Box(w, 2418)->isChecked());
    Box(w, 2418)->setChecked(true);
    EXPECT_FALSE(Box(w, 2417)->isChecked());
    Box(w, 2417)->setChecked(true);
    // The placeholders are the area tools' own; insert appends.
    auto* list = qobject_cast<QComboBox*>(w.Control(2421));
    QStringList names;
    for (int i = 0; i < list->count(); ++i) names << list->itemText(i);
    EXPECT_EQ(names,
              (QStringList{"[TEMPFILE]", "[AREA]", "[AREATAG]", "[ECHOTOSS]", "[PARAMETER]"}));
    Edit(w, 2416)->setText(QStringLiteral("-c "));
    list->setCurrentIndex(0);
    w.InsertPlaceholder();
    EXPECT_EQ(Edit(w, 2416)->text(), QStringLiteral("-c [TEMPFILE]"));
    EXPECT_FALSE(g_settings.toolsChanged);

    // Choosing another tool stores the edited one.
    w.List()->setCurrentRow(2);
    EXPECT_TRUE(g_settings.toolsChanged);
    EXPECT_STREQ(g_settings.areaTools[1].parameters, "-c [TEMPFILE]");
    EXPECT_EQ(g_settings.areaTools[1].flags, kAreaToolSquishCfg | kAreaToolFlush);
    EXPECT_EQ(Edit(w, 2415)->text(), QString());

    // Closing the page stores the shown one; its new title is listed.
    Edit(w, 2423)->setText(QStringLiteral("Third"));
    Edit(w, 2415)->setText(QStringLiteral("/bin/third"));
    w.accept();
    EXPECT_STREQ(g_settings.areaTools[2].title, "Third");
    EXPECT_STREQ(g_settings.areaTools[2].program, "/bin/third");
    EXPECT_EQ(w.List()->item(2)->text(), QStringLiteral("Third"));
}

TEST_F(ToolPages, MessageToolsKeepTheirFourFlags) {
    ToolSettingsWindow w(ToolKind::Message, ProcessContext());
    EXPECT_EQ(w.List()->objectName(), QStringLiteral("2460"));
    auto* list = qobject_cast<QComboBox*>(w.Control(2451));
    QStringList names;
    for (int i = 0; i < list->count(); ++i) names << list->itemText(i);
    EXPECT_EQ(names, (QStringList{"[TEMPEXPORT]", "[TEMPIMPORT]", "[PARAMETER]"}));
    w.List()->setCurrentRow(9);
    for (int id : {2246, 2248, 2435, 2446}) Box(w, id)->setChecked(true);
    Box(w, 2248)->setChecked(false);
    Edit(w, 2448)->setText(QStringLiteral("/usr/bin/spell"));
    w.List()->setCurrentRow(0);
    EXPECT_EQ(g_settings.msgTools[9].flags,
              kMsgToolExport | kMsgToolDeleteExport | kMsgToolDeleteImport);
    EXPECT_STREQ(g_settings.msgTools[9].program, "/usr/bin/spell");
    // An unchanged tool is not marked as changed.
    g_settings.toolsChanged = false;
    w.List()->setCurrentRow(9);
    w.List()->setCurrentRow(3);
    EXPECT_FALSE(g_settings.toolsChanged);
}

}  // namespace
}  // namespace ruxo
