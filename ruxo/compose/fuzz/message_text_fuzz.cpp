// libFuzzer target: message text from outside through what the program does
// with it before showing it. The input is [mode][width][text]. The text is
// taken as a message's text (line ends decoded, lines built with their
// kludge values) or, with mode bit 0x04, as a message tool's import file
// wrapped into the text inserted into a message. It is laid out at the
// given width, classifying on the way and, as a second copy, classified
// first: both must give the same lines with the same flags. Rendering
// writes no more lines than the message has.
#include <cstdint>
#include <string>

#include "access/message_load.h"
#include "access/open_message.h"
#include "compose/reply.h"
#include "compose/text_layout.h"
#include "core/area_record.h"
#include "core/fuzz/fuzz_files.h"

using namespace ruxo;

namespace {

WidthTable Widths() {
    WidthTable w;
    w.fill(6);
    for (unsigned char c : std::string("MWmw@")) w[c] = 13;
    w['i'] = 3;
    w['\t'] = 0;
    return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const unsigned mode = data[0];
    const int width = data[1] * 4;
    std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
    if (mode & 0x04) {
        InsertNeedsConfirmation(text);
        text = InsertFileText(text, "/tmp/TempImp");
    }
    DecodeText(text, (mode & 0x01) ? kDecodeRot13 : kDecodeOff, (mode & 0x02) != 0);

    static const char own[2][36] = {"Sysop Name", "Point User"};
    LoadRules rules;
    rules.own_names = own;
    rules.own_name_count = 2;
    rules.area_flags = (mode & 0x08) ? KIND_ECHO : KIND_NET;
    OpenMessage a, b;
    BuildLines(a, text, rules);
    BuildLines(b, text, rules);

    static const WidthTable widths = Widths();
    DisplayLayout layout;
    layout.reflow = (mode & 0x10) != 0;
    layout.decode_view = (mode & 0x01) != 0;
    layout.visibility = {(mode & 0x20) != 0, (mode & 0x40) != 0, (mode & 0x80) != 0};
    ClassifyLines(b, layout.decode_view);
    const auto shown_b = LayOutForDisplay(b, widths, width, layout);
    layout.classify = true;
    const auto shown_a = LayOutForDisplay(a, widths, width, layout);

    fuzz::Check(shown_a.size() == shown_b.size());
    for (std::size_t i = 0; i < shown_a.size(); ++i) {
        fuzz::Check(shown_a[i]->text == shown_b[i]->text);
        fuzz::Check(shown_a[i]->kludge == shown_b[i]->kludge);
        fuzz::Check(shown_a[i]->seen_by == shown_b[i]->seen_by);
        fuzz::Check(shown_a[i]->path == shown_b[i]->path);
        fuzz::Check(shown_a[i]->quote == shown_b[i]->quote);
    }
    fuzz::Check(shown_a.size() <= LineCount(a));

    RenderOptions options;
    options.show_kludges = options.show_seen_by = options.show_path = true;
    std::string out;
    fuzz::Check(RenderText(a, options, out) <= LineCount(a));
    return 0;
}
