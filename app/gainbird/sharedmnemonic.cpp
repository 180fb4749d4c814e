/*
 * Filters the events of the bar, the menu and the group so that one key serves two targets in
 * turn. m_groupNext holds whose turn it is: openMenu sets it and focusGroup clears it. With the
 * menu closed the key arrives as a Shortcut event, with it open as a KeyPress on the menu.
 */
#include "sharedmnemonic.h"

#include <QAction>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QShortcutEvent>

// The key is taken from the group's title once, so a title set later does not change it.
SharedMnemonic::SharedMnemonic(QMenuBar* bar, QMenu* menu, QGroupBox* group, QObject* parent)
    : QObject(parent), m_bar(bar), m_menu(menu), m_group(group), m_key(QKeySequence::mnemonic(group->title())) {
    m_bar->installEventFilter(this);
    m_menu->installEventFilter(this);
    m_group->installEventFilter(this);
}

bool SharedMnemonic::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Shortcut && (watched == m_bar || watched == m_group) &&
        static_cast<QShortcutEvent*>(event)->key() == m_key) {
        if (m_groupNext) {
            focusGroup();
        } else {
            openMenu();
        }
        // Returning true keeps the bar or the group from also acting on the key.
        return true;
    }
    // With the menu open the key reaches the menu itself: it closes and the group takes the focus.
    if (event->type() == QEvent::KeyPress && watched == m_menu) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The combination includes the modifiers, so the letter without Alt still reaches the
        // menu.
        if (QKeySequence(key->keyCombination()) == m_key) {
            m_menu->hide();
            m_bar->setActiveAction(nullptr);
            focusGroup();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void SharedMnemonic::openMenu() {
    m_groupNext = true;
    m_bar->setActiveAction(m_menu->menuAction());
}

void SharedMnemonic::focusGroup() {
    m_groupNext = false;
    // As the group's own mnemonic does: to its checked button, or else to its first control that takes focus.
    QWidget* target = nullptr;
    for (QRadioButton* button : m_group->findChildren<QRadioButton*>()) {
        if (button->isChecked() && button->isEnabled()) {
            target = button;
            break;
        }
    }
    if (target == nullptr) {
        for (QWidget* child : m_group->findChildren<QWidget*>()) {
            if (child->isEnabled() && child->isVisible() && (child->focusPolicy() & Qt::TabFocus) != 0) {
                target = child;
                break;
            }
        }
    }
    // With no suitable control the focus stays put, but the turn has passed to the menu.
    if (target != nullptr) {
        target->setFocus(Qt::ShortcutFocusReason);
    }
}
