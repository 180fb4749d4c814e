// TCountLabel: a label that shows a count (the clip counters beside the level bars). A screen reader meets it
// by its accessible name, what it counts, with the count as its value (see accessibility.h).
#pragma once

#include <QLabel>

class TCountLabel final : public QLabel {
public:
    using QLabel::QLabel;
};
