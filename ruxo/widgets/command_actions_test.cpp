#include "widgets/command_actions.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QShortcut>
#include <QWidget>
#include <vector>

namespace ruxo {
namespace {

struct Fixture {
    QWidget window;
    std::vector<Cmd> ran;
    CommandActions actions{&window, [this](Cmd c) { ran.push_back(c); }};
};

QShortcut* KeyOf(QWidget& window, const char* key) {
    for (QShortcut* s : window.findChildren<QShortcut*>())
        if (s->key() == QKeySequence(QString::fromLatin1(key))) return s;
    return nullptr;
}

TEST(CommandActions, OneActionPerCommandSharedByMenusAndKeys) {
    Fixture f;
    QAction* a = f.actions.Get(Cmd::AreaList);
    EXPECT_EQ(f.actions.Get(Cmd::AreaList), a);
    EXPECT_EQ(f.actions.Find(Cmd::AreaList), a);
    EXPECT_EQ(f.actions.Find(Cmd::MessageList), nullptr);
    EXPECT_EQ(a->objectName(), QStringLiteral("2021"));
    EXPECT_EQ(a->data().toInt(), 2021);

    QMenu one, two;
    one.addAction(a);
    two.addAction(f.actions.Get(Cmd::AreaList));
    f.actions.InstallKeys({{"Ctrl+A", Cmd::AreaList}, {"Ctrl+L", Cmd::MessageList}});
    EXPECT_EQ(f.actions.All().size(), 2u);  // the key's command has its action too
    EXPECT_EQ(f.actions.Get(Cmd::AreaList), a);

    a->trigger();  // from a menu
    QShortcut* key = KeyOf(f.window, "Ctrl+A");
    ASSERT_NE(key, nullptr);
    emit key->activated();  // the key
    EXPECT_EQ(f.ran, (std::vector<Cmd>{Cmd::AreaList, Cmd::AreaList}));
}

TEST(CommandActions, AKeyReachesItsCommandWhileTheMenuEntryIsDisabled) {
    Fixture f;
    f.actions.InstallKeys({{"Alt+Return", Cmd::GoToBookmark}});
    f.actions.Get(Cmd::GoToBookmark)->setEnabled(false);
    f.actions.Get(Cmd::GoToBookmark)->trigger();  // a disabled menu entry does nothing
    EXPECT_TRUE(f.ran.empty());
    QShortcut* key = KeyOf(f.window, "Alt+Return");
    ASSERT_NE(key, nullptr);
    EXPECT_TRUE(key->isEnabled());  // still takes the key from the focused widget
    emit key->activated();
    EXPECT_EQ(f.ran, (std::vector<Cmd>{Cmd::GoToBookmark}));
}

TEST(CommandActions, ATableOfKeysReplacesTheOneBefore) {
    Fixture f;
    f.actions.InstallKeys({{"F9", Cmd::RefreshArea}, {"Ctrl+O", Cmd::RefreshArea}});
    EXPECT_NE(KeyOf(f.window, "F9"), nullptr);
    EXPECT_NE(KeyOf(f.window, "Ctrl+O"), nullptr);
    f.actions.InstallKeys({{"F3", Cmd::Exit}});
    EXPECT_EQ(KeyOf(f.window, "F9"), nullptr);
    EXPECT_EQ(KeyOf(f.window, "Ctrl+O"), nullptr);
    ASSERT_NE(KeyOf(f.window, "F3"), nullptr);
    emit KeyOf(f.window, "F3")->activated();
    EXPECT_EQ(f.ran, (std::vector<Cmd>{Cmd::Exit}));
}

}  // namespace
}  // namespace ruxo
