#pragma once
// The copy, move, delete, export and print commands of the message window
// and the lists, the drops on the area list, and the windows brought up to
// date once an operation ended.
#include <functional>

#include "lists/message_ops.h"

namespace ruxo {

class MainWindow;
struct ListWindowSet;

// The one-element list of the shown message; empty when none is shown.
MessageRefList CurrentMessageRefs(MainWindow& main);

// Opens the dialog of an operation command (2110-2113, 2942 of the lists;
// 2041, 2044, 2043, 2019, 2941 of the message window) for `refs`; copy and
// move preselect `destination` when it is not -1.
void RunOperationCommand(MainWindow& main, ListWindowSet& lists, int command, MessageRefList refs,
                         int destination = -1);

// After an operation: the list of the browsing area loses the messages
// that left it, the message window shows the one now at its position (or
// is cleared when the area is empty), and changed areas are recounted.
void UpdateAfterOperation(MainWindow& main, ListWindowSet& lists, const OperationJob& job,
                          const std::function<void(int area)>& refresh = {});

// Connects the commands, the message list and the area list's drops.
// `refresh` renews the browsing handle of an area on the thread that shows
// messages, before any show asked for after it.
void InstallOperations(MainWindow& main, ListWindowSet& lists,
                       std::function<void(int area)> refresh = {});

}  // namespace ruxo
