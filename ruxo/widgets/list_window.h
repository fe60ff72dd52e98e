#pragma once
// What the area list and the message list windows have in common: a
// top-level window created once, which closing only hides (bringing the
// message window to the front); its place kept in the settings; its views
// not drawn while it is minimised; the hooks toward the main window.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "widgets/app_context.h"

class QAbstractScrollArea;

namespace ruxo {

class ListWindow : public QWidget {
    Q_OBJECT
public:
    // `placeKey` names the window's place in the settings; the window works
    // with the settings, tables and prompter of `context`, which outlives it.
    ListWindow(std::string placeKey, AppContext& context, QWidget* parent);

    AppContext& Context() const { return context_; }

    // Hooks the program connects (all optional).
    std::function<void()> onShowMessageWindow;       // bring the message window to the front
    std::function<void(int command)> onMainCommand;  // a command for the main window
    std::function<bool()> isEditing;                 // the message window is in editing mode

    // Stores the window's place and whether it is shown with the settings.
    void SavePosition() const;
    // True while the window is minimised and its views are not drawn.
    bool DrawingSuspended() const { return drawing_suspended_; }

protected:
    // Puts the window where it was left, else gives it this size.
    void RestorePosition(int width, int height);
    // The views that are not drawn while the window is minimised.
    void SetDrawnViews(std::initializer_list<QAbstractScrollArea*> views);
    // The window was restored and its views are drawn again.
    virtual void DrawingResumed() {}

    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    AppContext& context_;
    std::string place_key_;
    std::vector<QPointer<QAbstractScrollArea>> views_;
    bool drawing_suspended_ = false;
};

}  // namespace ruxo
