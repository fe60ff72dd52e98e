#pragma once
// The button bar: buttons between two scroll buttons, their pop-up help, the
// context menu with the add and edit dialogs, reordering by drag and drop,
// icon files dropped on buttons, and the buttons kept in the bar's profile.
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "core/profile.h"
#include "ruxotlbr.h"

class QDialog;
class QDrag;
class QLabel;
class QMenu;
class QMimeData;
class QToolButton;

namespace ruxotlbr {

// The drag type of a button moved inside its bar.
inline constexpr char kButtonMime[] = "application/x-ruxo-toolbarbutton";
// Ids of the context menu's entries.
enum MenuId {
    kMenuAdd = 21,
    kMenuEdit = 22,
    kMenuRemove = 23,
    kMenuAbout = 26,
    kMenuSmall = 27,
    kMenuMedium = 28,
    kMenuLarge = 29
};

// Text of the bar's records (code page 437) and back.
QString FieldText(const char* field, std::size_t size);
std::string FieldBytes(const QString& text);

class Toolbar : public QWidget {
    Q_OBJECT
public:
    // Copies what it needs of the registration; opens the profile and loads
    // the buttons (the defaults when the profile holds no "Count").
    explicit Toolbar(const TbrRegistration& reg, QWidget* parent = nullptr);
    // Saves a change not saved yet and closes the profile.
    ~Toolbar() override;

    int Count() const { return static_cast<int>(items_.size()); }
    const TbrButton& Button(int i) const { return items_[static_cast<std::size_t>(i)].rec; }
    QToolButton* ButtonWidget(int i) const { return items_[static_cast<std::size_t>(i)].button; }
    QToolButton* ScrollLeft() const { return left_; }
    QToolButton* ScrollRight() const { return right_; }
    int FirstVisible() const { return first_; }
    std::uint16_t IconSizeChoice() const { return iconSize_; }
    int Cell() const;
    // The button of a widget of the bar; -1 for a scroll button or none.
    int ItemOf(const QWidget* w) const;
    // The button under a point of the bar; -1 when none.
    int ItemAt(const QPoint& pos) const;
    const std::vector<TbrAction>& Actions() const { return actions_; }
    // The image of a button record (its icon file, else its bitmap).
    QIcon ImageOf(const TbrButton& b) const;

    // Changes; each lays out again and saves.
    void Insert(int at, const TbrButton& b);
    void Replace(int i, const TbrButton& b);
    void Remove(int i);
    void Move(int from, int before);
    void SetIconSizeChoice(std::uint16_t size);
    // Asks before removing, as the context menu does.
    void RequestRemove(int i);
    // The context menu on a button (-1: on empty space), at a screen point.
    void OpenMenu(int item, const QPoint& global);
    QMenu* Menu() const { return menu_; }
    void RunAdd(int current);
    void RunEdit(int i);
    void RunAbout();
    // Writes the icon size and buttons; false when the profile could not be
    // written (or was damaged and is left alone).
    bool Save();
    void Relayout();

    // Where the bar asks the user; tests answer in their place.
    std::function<bool(const QString& text)> confirm;
    std::function<int(QDialog& dialog)> runDialog;
    std::function<void(QDrag* drag)> runDrag;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    struct Item {
        TbrButton rec;
        QToolButton* button = nullptr;
    };
    QToolButton* MakeButton(const TbrButton& rec);
    void LinkAction(QToolButton* button, std::uint16_t command);
    void Pressed(QToolButton* button);
    void Scroll(int step);
    void Changed();
    void PressAt(const QPoint& pos);
    void MoveTo(const QPoint& pos, Qt::MouseButtons buttons);
    void StartDrag(int item);
    // Whether a drop can be taken here, and what it would do.
    enum class DropKind { None, Move, Icon };
    DropKind KindOf(const QDropEvent* e) const;
    // The pointer rests on a button: its help shows after a while.
    void Hover(QWidget* w);
    void ShowHelp();
    void HideHelp();

    void* owner_;
    void (*control_)(void*, const TbrNotify*);
    void (*command_)(void*, std::uint16_t);
    bool (*image_)(void*, std::uint16_t, std::uint16_t, QIcon*);
    QAction* (*action_)(void*, std::uint16_t);
    std::vector<TbrAction> actions_;
    ruxo::HINI profile_ = nullptr;
    bool writable_ = true;
    bool unsaved_ = false;  // a change not yet in the profile
    std::uint16_t iconSize_;
    std::vector<Item> items_;
    QToolButton* left_;
    QToolButton* right_;
    int first_ = 0;
    QTimer helpTimer_;
    QPointer<QWidget> helpTarget_;
    QLabel* help_;
    QPointer<QMenu> menu_;
    int pressItem_ = -1;
    QPoint pressPos_;
};

}  // namespace ruxotlbr
