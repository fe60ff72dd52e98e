#include "widgets/prompter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>

namespace ruxo {
namespace {

// A box stands above the dialog that waits for the user (the start-up
// status dialog while the areas load), not behind it beside the main window.
TEST(Prompter, BoxBelongsToTheModalDialogOnTop) {
    QWidget main;
    main.show();
    main.activateWindow();
    QDialog status(&main);
    QDialog inner(&status);
    QWidget* during = nullptr;
    QWidget* nested = nullptr;
    QTimer::singleShot(0, &status, [&] {
        during = BoxParent();
        QTimer::singleShot(0, &inner, [&] {
            nested = BoxParent();
            inner.done(0);
        });
        inner.exec();
        status.done(0);
    });
    status.exec();
    EXPECT_EQ(during, &status);
    EXPECT_EQ(nested, &inner);
    // No modal dialog: the active window (none at all is allowed).
    EXPECT_EQ(BoxParent(), QApplication::activeWindow());
}

}  // namespace
}  // namespace ruxo
