// SharedMnemonic: one Alt+letter that both a menu of the menu bar and a group box carry ("&Options" and
// "Level M&ode"). The presses take turns, first the menu: Alt+O opens the menu; Alt+O again (with the menu
// open, or after it closed) moves the focus into the group, to its checked button; the next opens the menu
// again. Qt alone would give the key to whichever of the two registered it last.
//
// It watches the menu bar, the menu and the group box (event filters) and lives as long as the window that
// owns it (its parent). GUI thread only.
#pragma once

#include <QKeySequence>
#include <QObject>

class QGroupBox;
class QMenu;
class QMenuBar;

class SharedMnemonic final : public QObject {
public:
    SharedMnemonic(QMenuBar* bar, QMenu* menu, QGroupBox* group, QObject* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void openMenu();
    void focusGroup();

    QMenuBar* m_bar;
    QMenu* m_menu;
    QGroupBox* m_group;
    QKeySequence m_key;
    bool m_groupNext = false;
};
