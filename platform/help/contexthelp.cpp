/*
 * Finds the help context for F1 and passes it to a callback. The number sits in a dynamic property
 * on the object, where 0 and "not set" read the same. The event filter asks CurrentContext, which
 * tries an open menu, the focused widget and the active window in turn, each by climbing the
 * parent chain.
 */
#include "contexthelp.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QVariant>
#include <utility>

namespace {

constexpr const char* contextProperty = "gainbirdHelpContext";

}  // namespace

void SetHelpContext(QObject* widgetOrAction, int context) {
    if (widgetOrAction != nullptr) {
        widgetOrAction->setProperty(contextProperty, context);
    }
}

int HelpContext(const QObject* widgetOrAction) {
    return widgetOrAction == nullptr ? 0 : widgetOrAction->property(contextProperty).toInt();
}

int ContextFor(QWidget* focus) {
    for (QWidget* widget = focus; widget != nullptr; widget = widget->parentWidget()) {
        if (const int context = HelpContext(widget); context != 0) {
            return context;
        }
    }
    return 0;
}

ContextHelpFilter::ContextHelpFilter(std::function<void(int context)> callback, QObject* parent)
    : QObject(parent), m_callback(std::move(callback)) {}

int ContextHelpFilter::CurrentContext() {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        // With no entry highlighted activeAction() is null, which HelpContext turns into 0, so the
        // search moves on to the menu itself.
        if (const int context = HelpContext(menu->activeAction()); context != 0) {
            return context;
        }
        if (const int context = ContextFor(menu); context != 0) {
            return context;
        }
    }
    if (const int context = ContextFor(QApplication::focusWidget()); context != 0) {
        return context;
    }
    return ContextFor(QApplication::activeWindow());
}

bool ContextHelpFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier) {
            const int context = CurrentContext();
            if (context != 0) {
                // A held F1 calls back once; its repeats are still consumed, so they do not reach
                // the focused widget as ordinary keys.
                if (!key->isAutoRepeat() && m_callback) {
                    m_callback(context);
                }
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}
