#pragma once
// The query window: a notebook with the query page (criteria, areas, where
// to start, saved queries, start and stop) and the results page (the hits
// of the last search). The search runs on a thread of its own; hits are
// shown as they come, stepped through from the message window, handed to
// the operations and dragged out. Created once; closing only hides it.
#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <functional>
#include <memory>
#include <vector>

#include "lists/message_ref.h"
#include "query/query.h"
#include "query/search.h"
#include "widgets/list_window.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListView;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace ruxo {

// The hits of a search as rows; grows as hits are reported.
class HitListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit HitListModel(const QuerySearch& search, QObject* parent = nullptr)
        : QAbstractListModel(parent), search_(search) {}
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    QStringList mimeTypes() const override;
    Qt::DropActions supportedDragActions() const override;

    void Clear();
    // Rows up to `count` hits.
    void GrowTo(std::size_t count);
    QueryHit HitAt(int row) const { return search_.Hit(static_cast<std::size_t>(row)); }
    // MessageRefs of the rows, skipping hits without a unique id.
    MessageRefList Refs(const std::vector<std::size_t>& rows) const;

private:
    const QuerySearch& search_;
    int rows_ = 0;
};

// One row: area description, sender, recipient, subject in 3:4:4:9 of the
// width, each after a 7-pixel gap.
class HitLineDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

class QueryWindow : public ListWindow {
    Q_OBJECT
public:
    // Searches with `search` (a new one when null), which the program
    // shares with the worker that shows the hits.
    explicit QueryWindow(AppContext& context, QWidget* parent = nullptr,
                         std::shared_ptr<QuerySearch> search = nullptr);
    ~QueryWindow() override;

    // Hooks the program connects (all optional besides those named).
    std::function<int()> openArea;  // area open in the message window, -1 none
    // Show hit `hit` (its area opened first when it is not the open one).
    std::function<void(std::size_t hit, const QueryHit&)> onShowHit;
    std::function<void(int command, const MessageRefList& targets)> onOperation;
    // The saved queries changed (the program writes them out).
    std::function<void()> onQueriesChanged;
    // Asks for the name of a query to save; empty: cancelled. Unset: a dialog.
    std::function<QString()> askName;

    bool Command(int command);
    // Rows of the area list again (areas loaded) and the saved-query list.
    void FillAreas();
    void FillSavedQueries();
    // An area was opened in the message window.
    void AreaOpened();
    // Moves the current hit by `delta` (no wrap) and shows it; false when
    // there is no hit there.
    bool StepHit(int delta);
    // Shows hit `row` as the current one.
    void ShowHit(int row);

    // Chooses entry `i` of the saved-query list (0 "[Reset]", 1 "Personal
    // mail scan", then the saved queries).
    void ChooseQuery(int i);
    Query CurrentQuery() const { return query_; }
    std::vector<int> SelectedAreas() const;
    MessageRefList Targets(long context_row = -1) const;

    QuerySearch& Search() { return *search_; }
    const std::shared_ptr<QuerySearch>& SharedSearch() const { return search_; }
    bool Searching() const { return searching_; }

    // The controls, for the program's wiring and for tests.
    QTabWidget* Notebook() const { return notebook_; }
    QLineEdit* SearchText() const { return text_; }
    QCheckBox* KindBox(CriterionKind kind) const;
    QListWidget* CriteriaList() const { return criteria_; }
    QListWidget* AreaList() const { return areas_; }
    QSpinBox* AreaChoiceBox() const { return choice_; }
    QSpinBox* StartBox() const { return start_; }
    QComboBox* SavedQueries() const { return saved_; }
    QPushButton* Button(int id) const;
    QListView* HitList() const { return hits_; }
    HitListModel* Hits() const { return model_; }

signals:
    void searchEnded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildQueryPage(QWidget* page);
    void BuildResultsPage(QWidget* page);
    void StartSearch();
    void StopSearch();
    void SearchEnded(unsigned generation);
    void AddCriteriaFromPage();
    void RemoveSelectedCriteria();
    void SaveCurrentQuery();
    void ApplyAreaChoice();
    void SelectAreas(const std::vector<int>& areas);
    void ShowCriteria();
    void UpdateButtons();
    void SetPageEnabled(bool enabled);
    void ResetPage();
    void ShowContextMenu(const QPoint& global, long row);
    void Progress(int area, std::uint32_t number);
    void HitAdded(std::size_t hit);

    std::shared_ptr<QuerySearch> search_;
    Query query_;
    bool searching_ = false;
    bool selecting_ = false;  // the area rows are being selected by the program
    unsigned generation_ = 0;

    QTabWidget* notebook_;
    QWidget* query_page_;
    QLineEdit* text_;
    QCheckBox* kinds_[4];
    QListWidget* criteria_;
    QListWidget* areas_;
    QSpinBox* choice_;
    QSpinBox* start_;
    QComboBox* saved_;
    QPushButton* add_;
    QPushButton* remove_;
    QPushButton* save_;
    QPushButton* search_button_;
    QPushButton* stop_;
    QListView* hits_;
    HitListModel* model_;
};

}  // namespace ruxo
