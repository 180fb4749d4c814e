/*
 * Tells assistive technology what the program's own controls show, through one accessible class
 * for each kind of control. Once installed, the factory gainbirdInterface is asked by Qt for a
 * widget's interface, tests the widget's type and settings, and returns a matching class or null.
 * The classes store no copy of the reading: each call asks the widget itself, so answers follow
 * its present state. What the factory decided stays decided until renewAccessible drops the
 * interface Qt has cached.
 */
#include "accessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QCoreApplication>
#include <QSlider>
#include <cmath>

#include "bitbtn.h"
#include "countlabel.h"
#include "ledmeter.h"

namespace {

// Gives the classes below a tr() without making them QObjects. Translations are looked up under
// the context "Accessibility", so another name here would leave "lit", "dark" and the per cent
// text untranslated.
struct AccessibilityWords {
    Q_DECLARE_TR_FUNCTIONS(Accessibility)
};

// A vertical track bar whose minimum is at the top: its reading is Max - Position, so the top reads Max.
class TrackBarAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit TrackBarAccessible(QSlider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}

    // QAccessibleWidget knows nothing of the value interface, so without this override a client
    // would find no value. The cast matters as the result is a void pointer: it must point at the
    // QAccessibleValueInterface base, which is not at the start of the object.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface*>(this)
                                                   : QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            return QString::number(reading());
        }
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return reading(); }
    // Mirroring is its own inverse, so this is the formula of reading() with the value put in.
    // With a range of 0 to 100, a request for 70 sets the slider to 30, and reading() then gives
    // 70 again. QSlider itself holds the result within its range.
    void setCurrentValue(const QVariant& value) override {
        slider()->setValue(slider()->maximum() - (value.toInt() - slider()->minimum()));
    }
    // Mirroring swaps the two ends of the range but leaves the range itself the same, so the
    // slider's own limits serve for the reading too.
    QVariant maximumValue() const override { return slider()->maximum(); }
    QVariant minimumValue() const override { return slider()->minimum(); }
    QVariant minimumStepSize() const override { return slider()->singleStep(); }

private:
    [[nodiscard]] QSlider* slider() const { return static_cast<QSlider*>(widget()); }
    [[nodiscard]] int reading() const { return slider()->maximum() - (slider()->value() - slider()->minimum()); }
};

// An LED bar meter: the level shown as per cent of full scale; a one-segment meter is a lamp, lit or dark.
class LedMeterAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    // The role is fixed here from the number of segments, while lamp() asks the meter anew on each
    // call. If that number changes to or from 1 later, the interface has to be renewed for the
    // role to follow.
    explicit LedMeterAccessible(TLEDMeter* meter)
        : QAccessibleWidget(meter, meter->NumDigits() == 1 ? QAccessible::StaticText : QAccessible::ProgressBar) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface*>(this)
                                                   : QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        // A lamp's state is given as the description as well as the value, since its role is
        // static text, not a progress bar.
        if (lamp() && (t == QAccessible::Value || t == QAccessible::Description)) {
            return meter()->LitSegments() > 0 ? AccessibilityWords::tr("lit") : AccessibilityWords::tr("dark");
        }
        if (t == QAccessible::Value) {
            return AccessibilityWords::tr("%1 % of full scale").arg(percent());
        }
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return percent(); }
    void setCurrentValue(const QVariant& /*value*/) override {}  // a meter shows; it is not set
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 0; }

private:
    [[nodiscard]] TLEDMeter* meter() const { return static_cast<TLEDMeter*>(widget()); }
    [[nodiscard]] bool lamp() const { return meter()->NumDigits() == 1; }
    // Measures from Min, not from zero: with Min 0, Max 200 and Position 50 the result is 25. An
    // empty or reversed range gives 0, which also avoids dividing by zero.
    [[nodiscard]] int percent() const {
        const TLEDMeter* m = meter();
        const int span = m->Max() - m->Min();
        return span > 0 ? static_cast<int>(std::lround(100.0 * (m->Position() - m->Min()) / span)) : 0;
    }
};

// A count label: its name says what it counts, its value is the count.
class CountLabelAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit CountLabelAccessible(TCountLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface*>(this)
                                                   : QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            return label()->text();
        }
        return QAccessibleWidget::text(t);
    }

    // Text that is no whole number reads as 0 here, while text() still passes it on as it stands.
    QVariant currentValue() const override { return label()->text().toInt(); }
    void setCurrentValue(const QVariant& /*value*/) override {}
    QVariant maximumValue() const override { return 65535; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    [[nodiscard]] QLabel* label() const { return static_cast<QLabel*>(widget()); }
};

// A glyph button: pressed like any button; one that toggles says whether it is on (checked).
class GlyphButtonAccessible final : public QAccessibleWidget {
public:
    explicit GlyphButtonAccessible(TBitBtn* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        const auto* b = static_cast<const TBitBtn*>(widget());
        s.pressed = b->isDown();
        if (b->Toggles()) {
            s.checkable = true;
            s.checked = b->Tag() == 1;
        }
        return s;
    }
    // The press action has to be both listed here and carried out in doAction; other actions go to
    // the base class.
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& action) override {
        if (action == pressAction()) {
            static_cast<TBitBtn*>(widget())->click();
        } else {
            QAccessibleWidget::doAction(action);
        }
    }
};

// A drop-down list named by its accessible name (Qt's own names it by the item it shows), its value the item.
class NamedListAccessible final : public QAccessibleWidget {
public:
    explicit NamedListAccessible(QComboBox* list) : QAccessibleWidget(list, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            return list()->currentText();
        }
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return 1; }
    // The list's view is the single child, at index 0. childCount, child and indexOfChild must
    // agree on this, or a client walking the tree would lose its place.
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(list()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr && child->object() == list()->view() ? 0 : -1;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = list()->view()->isVisible();
        return s;
    }
    QStringList actionNames() const override {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == showMenuAction() || action == pressAction()) {
            list()->showPopup();
        } else {
            QAccessibleWidget::doAction(action);
        }
    }

private:
    [[nodiscard]] QComboBox* list() const { return static_cast<QComboBox*>(widget()); }
};

// Null means that Qt goes on to its other factories and finally its own interface, so controls not
// matched here keep their usual behaviour.
QAccessibleInterface* gainbirdInterface(const QString& /*className*/, QObject* object) {
    if (object == nullptr || !object->isWidgetType()) {
        return nullptr;
    }
    if (auto* meter = qobject_cast<TLEDMeter*>(object)) {
        return new LedMeterAccessible(meter);
    }
    if (auto* slider = qobject_cast<QSlider*>(object)) {
        // Only this orientation and appearance puts the minimum at the top; mirroring another
        // slider would report its value upside down.
        if (slider->orientation() == Qt::Vertical && slider->invertedAppearance()) {
            return new TrackBarAccessible(slider);
        }
        return nullptr;
    }
    if (auto* count = dynamic_cast<TCountLabel*>(object)) {
        return new CountLabelAccessible(count);
    }
    if (auto* button = dynamic_cast<TBitBtn*>(object)) {
        return new GlyphButtonAccessible(button);
    }
    if (auto* list = qobject_cast<QComboBox*>(object)) {
        // An editable list, or one without an accessible name, falls through to null and keeps
        // Qt's interface.
        if (!list->isEditable() && !list->accessibleName().isEmpty()) {
            return new NamedListAccessible(list);
        }
    }
    return nullptr;
}

}  // namespace

// Call this after changing something the factory or a constructor looks at, such as a list's
// accessible name or a meter's segment count. Qt caches one interface per object; deleting it
// makes the next query run the factory again. Pointers to the old interface are invalid
// afterwards.
void renewAccessible(QWidget* control) {
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(control)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}

// Interfaces that Qt has already cached are not replaced by installing the factory, so main calls
// this before it creates the windows.
void installAccessibility() {
    // Qt keeps the factory once however often it is installed.
    QAccessible::installFactory(gainbirdInterface);
}
