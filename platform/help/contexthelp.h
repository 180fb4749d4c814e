// Context help on F1: every widget, dialog or menu action may carry a help context number; F1 asks the focused
// control for its number, or the nearest control around it that has one, and hands it to a callback (which
// opens the help topic).
//
// The number is kept as a property of the object, so any QObject (a widget, a QAction of a menu) can carry
// one. Everything runs on the GUI thread.
#pragma once

#include <QObject>
#include <functional>

class QWidget;

void SetHelpContext(QObject* widgetOrAction, int context);
// The object's own context; 0 when it has none.
[[nodiscard]] int HelpContext(const QObject* widgetOrAction);
// The context of focus, else of the nearest widget around it that has one; 0 when none has (or focus is null).
[[nodiscard]] int ContextFor(QWidget* focus);

// Installed on the application object (qApp->installEventFilter). On F1 it finds the context: the highlighted
// entry's of an open menu (else the menu's own or its surroundings'), else the focused widget's by ContextFor,
// else the active window's. A non-zero context goes to the callback and the key is consumed; with none the key
// goes on as usual.
class ContextHelpFilter : public QObject {
    Q_OBJECT

public:
    explicit ContextHelpFilter(std::function<void(int context)> callback, QObject* parent = nullptr);

    // The context F1 would ask for now (0: none).
    [[nodiscard]] static int CurrentContext();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(int context)> m_callback;
};
