// Ruxo/32: the program's entry.
#include <QApplication>
#include <QIcon>
#include <iostream>

#include "app/app.h"
#include "app/program_files.h"

int main(int argc, char** argv) {
    if (const int code = ruxo::RunInfoOption(argc, argv, std::cout); code >= 0) return code;
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Ruxo/32"));
    app.setQuitOnLastWindowClosed(false);
    // The launcher's name and icon (share/applications/ruxo.desktop).
    app.setDesktopFileName(QStringLiteral("ruxo"));
    app.setWindowIcon(QIcon::fromTheme(QStringLiteral("ruxo")));
    return ruxo::RunRuxo(argc, argv);
}
