// Ruxo/32: the program's entry.
#include <QApplication>

#include "app/app.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Ruxo/32"));
    app.setQuitOnLastWindowClosed(false);
    return ruxo::RunRuxo(argc, argv);
}
