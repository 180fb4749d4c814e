// What a screen reader meets on the program's windows, through Qt's accessibility interfaces:
//  - a vertical track bar (its minimum at the top) reads as the quantity it sets, 0 at the bottom and its Max
//    at the top: full volume is 100, the trigger level at the bottom is 0. Only the reading turns; the
//    positions the program works with stay as they are;
//  - an LED bar meter reads the level it shows as per cent of full scale; a one-segment meter (the recording
//    lamp) says whether it is lit;
//  - a count label is named by what it counts and holds the count as its value;
//  - a glyph button that switches something on and off (TBitBtn::Toggles) says whether it is on;
//  - a drop-down list with an accessible name is named by it rather than by the item it shows.
// Names themselves are the controls' accessible names, set where the controls are made.
//
// installAccessibility() registers the interfaces with Qt; call it before the first window is made. Calling it
// again does nothing. Everything runs on the GUI thread.
#pragma once

class QWidget;

void installAccessibility();

// Qt makes a control's interface the first time anything asks for it, and keeps it: a control asked for while
// it was being made (setting its value asks) keeps the interface of what it was then. Call this once the
// control is complete and named; the next reader gets the interface it has now.
void renewAccessible(QWidget* control);
