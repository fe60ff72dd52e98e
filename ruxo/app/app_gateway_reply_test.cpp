// A reply to a message that came through an Internet gateway, with the
// whole program: the netmail names the gateway (REPLYTO) and the address
// behind it (REPLYADDR); replying offers the gateway, the reply is saved to
// it with the gateway's "To:" line, a REPLY naming the original and the
// zone it was written in.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "access/fenrix_binding.h"
#include "access/message_load.h"
#include "app/app.h"
#include "app/main_window.h"
#include "compose/ui/message_form.h"
#include "core/area_record.h"
#include "core/net_address.h"
#include "core/settings.h"
#include "core/time_zone.h"
#include "testing/app_start_fixture.h"
#include "testing/area_fixture.h"
#include "testing/library_fixture.h"
#include "testing/scratch_dir.h"
#include "testing/time_zone_guard.h"

namespace ruxo {
namespace {

// The first-start settings answered; the reply-address choice takes the
// row given and records what it offered.
class GatewayPrompter : public test::SetupPrompter {
public:
    int row = 1;
    QStringList offered;
    int RunDialog(QDialog& d) override {
        if (d.objectName() == QLatin1String("replyAddress")) {
            auto* list = d.findChild<QListWidget*>(QStringLiteral("replyAddressList"));
            for (int i = 0; list && i < list->count(); ++i) offered << list->item(i)->text();
            if (list) list->setCurrentRow(row);
            return QDialog::Accepted;
        }
        return SetupPrompter::RunDialog(d);
    }
};

TEST(AppGatewayReplyTest, TheReplyGoesToTheChosenGateway) {
    test::TimeZoneGuard zone(test::kZoneBerlin);
    ScratchDir scratch("ruxo-gateway");
    const std::string dir = scratch.Str();
    test::ScopedCwd cwd(dir);
    SetUserProfilePath(dir + "/user.ini");
    GatewayPrompter prompter;
    SetPrompter(&prompter);
    const std::string base = dir + "/netmail";
    ASSERT_TRUE(FenrixBound() || BindFenrix(RUXO_BIN_DIR "/").ok());
    InitFenrix(2);
    {
        AreaHandle* area = OpenArea(base.c_str(), AREA_CREATE, TYPE_SQUISH);
        ASSERT_NE(area, nullptr);
        // A gateway's MSGID is no FidoNet address.
        EXPECT_EQ(test::WriteMessage(area,
                                     test::MakeHeader("John Doe", "Point User", "From the Internet",
                                                      {2, 292, 854, 0}, {2, 240, 5832, 1}),
                                     "\x01MSGID: <abc.1@example.org> 1a2b3c4d"
                                     "\x01REPLYTO 2:292/854 UUCP\x01REPLYADDR john@example.org"
                                     "\x01TZUTC: -0500",
                                     "Hello from outside.\r"),
                  1u);
        AreaClose(area);
    }
    CloseFenrix();
    std::ofstream(dir + "/squish.cfg")
        << "Address 2:240/5832.1\nNetArea NETMAIL " << base << " -$\n";
    prompter.cfgPath = dir + "/squish.cfg";
    prompter.echotoss = dir + "/echotoss.log";

    bool timedOut = false, saved = false;
    AppOptions o = test::BuildAppOptions(dir + "/");
    o.onWindow = [&](MainWindow& w) {
        test::OnFirstMessage(w, &timedOut, 40000, [&] {
            MessageForm* f = w.Form();
            f->Execute(2037);  // quote reply
            ASSERT_TRUE(f->Editing().editing);
            f->GenerateBody();
            saved = f->SaveEdited();
            w.close();
        });
    };
    const char* argv[] = {"ruxo"};
    RunRuxo(1, argv, o);
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(saved);
    EXPECT_EQ(prompter.offered, (QStringList{"John Doe, 2:292/854", "UUCP, 2:292/854 (REPLYTO)"}));
    for (const QString& e : prompter.errors) ADD_FAILURE() << e.toStdString();
    for (const QString& q : prompter.questions) ADD_FAILURE() << q.toStdString();

    ASSERT_TRUE(FenrixBound() || BindFenrix(RUXO_BIN_DIR "/").ok());
    InitFenrix(2);
    AreaHandle* area = OpenArea(base.c_str(), AREA_OPEN, TYPE_SQUISH);
    ASSERT_NE(area, nullptr);
    ASSERT_EQ(area->message_count, 2u);
    LoadRules rules;
    rules.area_flags = KIND_NET;
    OpenMessagePtr reply = LoadMessage(area, 2, false, rules);
    AreaClose(area);
    CloseFenrix();
    ASSERT_NE(reply, nullptr);
    EXPECT_STREQ(reply->to_name, "UUCP");
    EXPECT_EQ(FormatNetAddress(reply->to_address), "2:292/854");
    EXPECT_EQ(std::string(reply->reply_value), "<abc.1@example.org> 1a2b3c4d");
    EXPECT_EQ(reply->tzutc, LocalUtcOffset(std::time(nullptr)));
    std::string text;
    for (TextLine* l = reply->first_line; l; l = l->next)
        if (!l->kludge) text += l->text;
    EXPECT_EQ(text.rfind("To: john@example.org\n\n", 0), 0u) << text;

    SetPrompter(nullptr);
    CloseUserProfile();
}

}  // namespace
}  // namespace ruxo
