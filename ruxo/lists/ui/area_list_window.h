#pragma once
// The area list window: every configured area with its unread and total
// counts, sorted and searchable by typing, opened by Enter or double click,
// recounted by background jobs, and a drop target for dragged messages.
// Created once; closing only hides it.
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>

#include "lists/area_jobs.h"
#include "lists/message_ref.h"
#include "widgets/list_window.h"

class QAction;
class QLineEdit;
class QMimeData;
class QTableView;
class QMenu;

namespace ruxo {

class AreaListModel;

class AreaListWindow : public ListWindow {
    Q_OBJECT
public:
    explicit AreaListWindow(QWidget* parent = nullptr);
    explicit AreaListWindow(AppContext& context, QWidget* parent = nullptr);
    ~AreaListWindow() override;

    // Hooks the program connects (all optional).
    std::function<void(int area)> onOpenArea;  // the worker opens the area
    std::function<int()> openArea;             // area open in the message window, -1 none
    // A drop of messages on an area: copy or move (dialogs of the operations).
    std::function<void(const MessageRefList& refs, int area, bool copy)> onDropMessages;
    // Runs area tool `tool` (commands 2220-2229) on the target areas, in list
    // order; `list_has_rows` is false for an empty list.
    std::function<void(int tool, const std::vector<int>& targets, bool list_has_rows)> onAreaTool;
    // Counting and marking; by default the area access layer's.
    std::function<bool(int area)> countArea;
    std::function<bool(int area)> markAreaRead;

    // Fills the list with one row per area ("?" totals) and marks it filled.
    void FillList();
    const std::atomic<bool>& ListFilled() const { return filled_; }
    // Rebuilds an area's row from its record; redraws everything with `all`.
    void AreaUpdate(int area, bool all = false);
    // Columns and titles again from the settings (after the settings pages).
    void RebuildColumns();
    // Groups the list or not, as the settings say, with the groups the user
    // named; and puts the context menu's target areas into a group asked
    // for (an empty name takes them out of their group).
    void ApplyGroupingSetting();
    void GroupTargets();
    // Scrolls to the area's row and gives it the cursor (the selection stays).
    void SelectArea(int area);
    // Runs a command of the window; false when it is not one of its own.
    bool Command(int command);
    void StartStartupScan();

    // Areas in the order shown, and the current order.
    std::vector<int> ShownAreas() const;
    int SortOrder() const;
    int CursorArea() const;
    // The quick-search field (visible while a search runs).
    QLineEdit* SearchField() const { return search_; }
    QTableView* View() const { return view_; }
    AreaListModel* Model() const { return model_; }
    AreaJobs& Jobs() { return *jobs_; }

    // Whether a drag carrying these formats may drop here.
    static bool AcceptsDrag(const QMimeData* mime);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Restored from minimised: the window becomes active too.
    void DrawingResumed() override;

private:
    void OpenRow(int row);
    void StartSearch(const QString& first);
    void EndSearch(bool open);
    void SearchChanged(const QString& text);
    int SearchArea(const QString& text) const;
    void ShowContextMenu(const QPoint& pos, bool keyboard);
    void SetTargets(int context_row);
    void ClearTargets();
    void SetSortOrder(int order);
    // Widens the counter columns to the texts of `row` (-1: all rows).
    void FitCounterColumns(int row);
    void StretchDescription();

    AreaListModel* model_;
    QTableView* view_;
    QLineEdit* search_;
    std::atomic<bool> filled_{false};
    int drop_area_ = -1;
    std::unique_ptr<AreaJobs> jobs_;
};

}  // namespace ruxo
