// The main window minimised and restored: the list windows go away with it
// and exactly those that were visible come back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/main_window.h"

namespace ruxo {
namespace {

TEST(MainWindowMinimize, ListWindowsHideAndComeBackAsTheyWere) {
    // Which of three list windows are visible before minimising.
    const std::vector<std::vector<bool>> cases = {
        {true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
    for (const std::vector<bool>& visible : cases) {
        MainWindow w;
        w.show();
        std::vector<std::unique_ptr<QWidget>> lists;
        std::vector<std::uint32_t> fields(visible.size(), 7);
        for (size_t i = 0; i < visible.size(); ++i) {
            lists.push_back(std::make_unique<QWidget>());
            w.RegisterListWindow(lists.back().get(), &fields[i]);
            lists.back()->setVisible(visible[i]);
        }
        w.setWindowState(Qt::WindowMinimized);
        for (size_t i = 0; i < visible.size(); ++i) {
            EXPECT_FALSE(lists[i]->isVisible()) << i;
            EXPECT_EQ(fields[i], visible[i] ? 1u : 0u) << i;
        }
        // A second minimise (already minimised) does not forget them.
        w.setWindowState(Qt::WindowMinimized);
        w.setWindowState(Qt::WindowNoState);
        for (size_t i = 0; i < visible.size(); ++i)
            EXPECT_EQ(lists[i]->isVisible(), visible[i]) << i;
        // Maximising from normal is no restore: nothing changes.
        lists[0]->hide();
        w.setWindowState(Qt::WindowMaximized);
        EXPECT_FALSE(lists[0]->isVisible());
    }
}

TEST(MainWindowMinimize, AListWindowGoneMeanwhileIsSkipped) {
    MainWindow w;
    w.show();
    std::uint32_t field = 0;
    auto list = std::make_unique<QWidget>();
    w.RegisterListWindow(list.get(), &field);
    list->show();
    w.setWindowState(Qt::WindowMinimized);
    list.reset();
    w.setWindowState(Qt::WindowNoState);  // must not touch the deleted window
    EXPECT_EQ(field, 1u);
}

}  // namespace
}  // namespace ruxo
