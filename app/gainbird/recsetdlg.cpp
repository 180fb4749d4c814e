/*
 * Lets the user edit a sample rate, a channel count and a sample width in a modal form. Trecsetdlg
 * holds the values: execute copies them into a fresh TOKBottomDlg, runs it through the prompts and
 * copies them back only when it was confirmed. The form checks the rate itself before it accepts,
 * and execute relies on that check when it narrows the number.
 */
#include "recsetdlg.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <cmath>
#include <memory>

#include "accessibility.h"
#include "contexthelp.h"
#include "extendedit.h"
#include "prompts.h"

namespace {

QLabel* labelAt(const QString& text, int left, int top, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->move(left, top);
    label->adjustSize();
    return label;
}

QComboBox* listAt(const QStringList& items, int left, int top, QWidget* parent) {
    auto* list = new QComboBox(parent);
    list->addItems(items);
    // The width is fixed, but the height comes from the style and font, so the text is not cut
    // off.
    list->setGeometry(left, top, 145, list->sizeHint().height());
    return list;
}

}  // namespace

TOKBottomDlg::TOKBottomDlg(QWidget* parent, Prompts& prompts) : QDialog(parent), m_prompts(prompts) {
    setWindowTitle(tr("Record Settings"));
    setFixedSize(265, 170);
    setSizeGripEnabled(false);
    // The font is set before the children are made, because labelAt sizes each label to its text
    // in the font it inherits.
    if (parent != nullptr) {
        setFont(parent->font());
    }

    Label1 = labelAt(tr("Bits/Sample"), 16, 16, this);
    Label2 = labelAt(tr("Channels"), 16, 56, this);
    Label3 = labelAt(tr("Samplerate"), 16, 96, this);

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setGeometry(23, 132, 75, 25);
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Abbrechen"), this);
    CancelBtn->setGeometry(167, 132, 75, 25);
    // Without auto-default, Enter goes to OK even while this button has the focus; Space still
    // presses it.
    CancelBtn->setAutoDefault(false);

    ExtendEdit1 = new TExtendEdit(this);
    ExtendEdit1->SetEditStyle(TEditStyle::esInteger);
    ExtendEdit1->setGeometry(88, 96, 121, 21);
    ExtendEdit1->setText(QStringLiteral("0"));

    // The order of the items matters in both lists: execute translates their indexes 0 and 1 to
    // and from the enum values.
    ComboBox1 = listAt({QStringLiteral("8 Bit/Sample"), QStringLiteral("16 Bit/Sample")}, 88, 16, this);
    ComboBox2 = listAt({QStringLiteral("Mono"), QStringLiteral("Stereo")}, 88, 56, this);

    // A screen reader names each field by its label (the labels carry no accelerator: they move no focus).
    Label1->setBuddy(ComboBox1);
    Label2->setBuddy(ComboBox2);
    Label3->setBuddy(ExtendEdit1);
    ComboBox1->setAccessibleName(Label1->text());
    ComboBox2->setAccessibleName(Label2->text());
    ExtendEdit1->setAccessibleName(Label3->text());
    installAccessibility();
    renewAccessible(ComboBox1);
    renewAccessible(ComboBox2);

    setTabOrder(OKBtn, CancelBtn);
    setTabOrder(CancelBtn, ExtendEdit1);
    setTabOrder(ExtendEdit1, ComboBox1);
    setTabOrder(ComboBox1, ComboBox2);

    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(OKBtn); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(CancelBtn); });
}

QString TOKBottomDlg::rangeText() {
    return tr("The sample rate must lie between %1 and %2 Hz.").arg(kMinSampleRate).arg(kMaxSampleRate);
}

void TOKBottomDlg::OKBtnClick(QObject* /*Sender*/) {
    const long double rate = ExtendEdit1->Value();
    // Both limits are themselves allowed. A refused rate leaves the form open with the field
    // selected, so typing replaces it.
    if (rate < kMinSampleRate || rate > kMaxSampleRate) {
        m_prompts.message(this, rangeText(), windowTitle());
        ExtendEdit1->setFocus(Qt::OtherFocusReason);
        ExtendEdit1->selectAll();
        return;
    }
    done(QDialog::Accepted);
}

void TOKBottomDlg::CancelBtnClick(QObject* /*Sender*/) {
    done(QDialog::Rejected);
}

// The owner is also the QObject parent, so it deletes this object; it may be null, and execute
// then centres on the primary screen.
Trecsetdlg::Trecsetdlg(QWidget* owner, Prompts& prompts) : QObject(owner), m_owner(owner), m_prompts(prompts) {}

bool Trecsetdlg::execute() {
    auto form = std::make_unique<TOKBottomDlg>(m_owner, m_prompts);
    // A borrowed pointer, good only while the form lives: it is cleared below before the form is
    // destroyed on return.
    dialog = form.get();
    form->ComboBox2->setCurrentIndex(channels == TChannels::Stereo ? 1 : 0);
    form->ComboBox1->setCurrentIndex(BitsPerSample == TBPS::_8 ? 0 : 1);
    form->ExtendEdit1->SetValue(samplerate);
    SetHelpContext(form.get(), HelpContext);
    if (const QScreen* screen = m_owner != nullptr ? m_owner->screen() : QGuiApplication::primaryScreen()) {
        // On an available area of 1920 by 1040 at the origin the centre is (959, 519) and the
        // form's own is (132, 84), so it moves to (827, 435).
        form->move(screen->availableGeometry().center() - form->rect().center());
    }

    const bool confirmed = m_prompts.runModal(*form);
    if (confirmed) {
        // In range (the form refuses any other rate), so the low 16 bits are the whole number.
        samplerate = static_cast<quint16>(static_cast<long long>(std::nearbyintl(form->ExtendEdit1->Value())) & 0xFFFF);
        channels = form->ComboBox2->currentIndex() == 1 ? TChannels::Stereo : TChannels::Mono;
        BitsPerSample = form->ComboBox1->currentIndex() == 0 ? TBPS::_8 : TBPS::_16;
    }
    dialog = nullptr;
    return confirmed;
}
