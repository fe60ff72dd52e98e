#include "app/rexx_wiring.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QThread>

#include "app/main_window.h"
#include "app/rexx_console.h"
#include "compose/attributes.h"
#include "compose/ui/message_editor.h"
#include "compose/ui/message_form.h"
#include "core/fixed_field.h"
#include "widgets/app_context.h"
#include "widgets/parameter_prompt.h"
#include "widgets/ui_strings.h"

namespace ruxo {

namespace {

// Header fields of the message window by their control ids.
constexpr int kFromName = 2273, kFromAddress = 2274, kToName = 2259, kToAddress = 2250,
              kSubject = 2260;

QLineEdit* Field(MessageForm* form, int id) { return qobject_cast<QLineEdit*>(form->Control(id)); }

std::string FieldText(MessageForm* form, int id) {
    QLineEdit* e = Field(form, id);
    return e ? e->text().toStdString() : std::string();
}

void SetFieldText(MessageForm* form, int id, const std::string& text) {
    if (QLineEdit* e = Field(form, id)) e->setText(QString::fromStdString(text));
}

// The shown text, one line after the other with LF, without control lines.
std::string ShownText(MessageForm* form) {
    if (!form->State().messagePresent) return {};
    std::string text;
    for (const TextLine* l = form->Current().first_line; l != nullptr; l = l->next) {
        if (l->kludge) continue;
        text += l->text;
        text += '\n';
    }
    return text;
}

bool Writing(MessageForm* form) { return form->Editing().editing && form->Editor() != nullptr; }

void FillMenu(QMenu* menu, RexxConsole* console, MainWindow& window) {
    menu->clear();
    const auto& table = window.Context().Config().rexxEntries;
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].trigger != kRexxTriggerMenu) continue;
        QString text = QString::fromLocal8Bit(
            table[i].description, int(strnlen(table[i].description, sizeof table[i].description)));
        QAction* a = menu->addAction(text, console, [console, i] { console->StartScript(int(i)); });
        a->setData(int(kRexxFirstScriptCommand + i));
    }
    if (!menu->isEmpty()) menu->addSeparator();
    menu->addAction(MenuLabel(2780, 2910, "Script &settings..."), &window,
                    [&window] { window.OpenNotebook(false, 2909); });
    menu->addAction(MenuLabel(2780, 2904, "Rexx &console"), console, [console] {
        console->show();
        console->activateWindow();
    });
}

}  // namespace

RexxConsole* WireRexx(MainWindow& window) {
    auto* console = new RexxConsole(&window);
    console->settings = &window.Context().Config();
    MessageForm* form = window.Form();
    auto& m = console->message;
    m.present = [form] { return form->State().messagePresent; };
    m.editMode = [form] { return form->Editing().editing; };
    m.currentMessage = [form] {
        return form->State().messagePresent ? form->State().position + 1 : 0;
    };
    m.selectedArea = [form] { return form->State().currentArea; };
    m.getHeader = [form](RexxHeaderBlock* h) {
        h->fromName = FieldText(form, kFromName);
        h->fromAddress = FieldText(form, kFromAddress);
        h->toName = FieldText(form, kToName);
        h->toAddress = FieldText(form, kToAddress);
        h->subject = FieldText(form, kSubject);
        h->attributes = form->State().messagePresent
                            ? AttributesToText(form->Current().header.attributes)
                            : std::string();
    };
    m.setHeader = [form](const RexxHeaderBlock& h) {
        SetFieldText(form, kFromName, h.fromName);
        SetFieldText(form, kFromAddress, h.fromAddress);
        SetFieldText(form, kToName, h.toName);
        SetFieldText(form, kToAddress, h.toAddress);
        SetFieldText(form, kSubject, h.subject);
    };
    // Editing: the editor's text; reading: the shown text.
    m.getWhole = [form] {
        if (Writing(form)) return form->Editor()->toPlainText().toStdString();
        return ShownText(form);
    };
    m.setWhole = [form](const std::string& text) {
        if (Writing(form)) form->Editor()->setPlainText(QString::fromStdString(text));
    };
    m.getSelected = [form] {
        if (!Writing(form)) return std::string();
        QString t = form->Editor()->textCursor().selectedText();
        t.replace(QChar(0x2029), QChar('\n'));
        return t.toStdString();
    };
    m.setSelected = [form](const std::string& text) {
        if (Writing(form)) form->Editor()->textCursor().insertText(QString::fromStdString(text));
    };
    m.insert = [form](const std::string& text) {
        if (!Writing(form)) return false;
        form->Editor()->textCursor().insertText(QString::fromStdString(text));
        return true;
    };
    // RUXOGETINPUT asks with the parameter prompt and its history; the
    // prompt gives a single blank for an empty entry, which the script sees
    // as nothing entered.
    m.prompt = [&window](std::string* line) {
        AppContext& c = window.Context();
        if (!AskParameter(&window, line, &c.Config().oldParams, &c.Prompt())) return false;
        if (*line == " ") line->clear();
        return true;
    };

    // Before the Help menu, which stays last.
    QMenu* menu = new QMenu(MenuLabel(2780, 2780, "&Rexx"), &window);
    const QList<QAction*> bar = window.menuBar()->actions();
    if (bar.isEmpty())
        window.menuBar()->addMenu(menu);
    else
        window.menuBar()->insertMenu(bar.last(), menu);
    menu->setObjectName("2780");
    QObject::connect(menu, &QMenu::aboutToShow, menu,
                     [menu, console, &window] { FillMenu(menu, console, window); });
    FillMenu(menu, console, window);

    // Scripts triggered by showing a message, after what the program does.
    form->shown = [previous = form->shown, console](int position) {
        if (previous) previous(position);
        console->StartByTrigger(kRexxTriggerShow);
    };
    // Scripts triggered by writing: started once the body is in the editor;
    // before a save, which waits until they have ended (they may change
    // what is written; their requests need this thread meanwhile).
    form->bodyGenerated = [console] { console->StartByTrigger(kRexxTriggerEdit); };
    form->beforeSave = [console] {
        console->StartByTrigger(kRexxTriggerSave);
        while (console->Host().Running()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
        QCoreApplication::processEvents();  // the posted end
    };
    // Commands 2781 + n (toolbar buttons, scripts) start entry n of the
    // script table, whatever its trigger; nothing when there is no such entry.
    for (int n = 0; n < kRexxScriptCommands; ++n)
        window.RegisterCommand(CommandOf(kRexxFirstScriptCommand + n),
                               [console, n] { console->StartScript(n); });
    return console;
}

}  // namespace ruxo
