#include "app/draft_wiring.h"

#include <QTimer>
#include <memory>

#include "app/main_window.h"
#include "compose/draft.h"
#include "compose/ui/message_form.h"
#include "widgets/prompter.h"
#include "widgets/ui_strings.h"

namespace ruxo {

void WireDrafts(MainWindow& window) {
    const std::string path = DraftPath();
    if (path.empty()) return;
    window.Form()->SetDraftPath(path);
    auto asked = std::make_shared<bool>(false);
    window.onAreaOpened = [rest = window.onAreaOpened, &window, path, asked](int area, bool ok) {
        if (rest) rest(area, ok);
        if (*asked || !ok) return;
        *asked = true;
        // Asked once the area's first message is on its way, so that the
        // window is up behind the question.
        QTimer::singleShot(0, &window, [&window, path] {
            DraftKeeper kept(path);
            std::optional<Draft> draft = kept.Load();
            if (!draft) return;
            MessageForm* form = window.Form();
            if (form->Editing().editing) return;
            if (!ProcessContext().Prompt().AskYesNo(
                    LangString(kStrContinueDraft,
                               "A message you were writing was kept when Ruxo/32 last ended. "
                               "Continue writing it?"))) {
                kept.Remove();
                return;
            }
            form->ResumeDraft(*draft);
        });
    };
}

}  // namespace ruxo
