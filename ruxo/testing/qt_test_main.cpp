// Entry of the widget tests: one application object for all of them; the
// platform plugin comes from QT_QPA_PLATFORM (offscreen under CTest).
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef RUXO_BIN_DIR
    // The program's own data (the search index) stays in the build tree, out
    // of the user's data directory.
    qputenv("XDG_DATA_HOME", RUXO_BIN_DIR "/../test-data-home");
#endif
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
