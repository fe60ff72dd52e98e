#pragma once
// Drafts in the program: the message window keeps the message being written
// beside the user profile; once the first area is open, a kept draft is
// offered for continuing.
namespace ruxo {

class MainWindow;

inline constexpr int kStrContinueDraft = 4350;

void WireDrafts(MainWindow& window);

}  // namespace ruxo
