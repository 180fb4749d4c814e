/*
 * Lays out a small fixed-size dialog by hand, a read-only text above one button, and fills the
 * text once in the constructor; a click runs through Button1Click to accept(), which ends the
 * modal loop.
 */
#include "gainbird2.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>

TForm2* Form2 = nullptr;

TForm2::TForm2(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("About"));
    QFont font = QApplication::font();
    // In pixels, like the geometry below, so the text keeps its proportion to the fixed boxes.
    font.setPixelSize(11);
    setFont(font);
    setFixedSize(287, 227);
    move(371, 198);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setGeometry(16, 8, 257, 161);
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setPlainText(aboutText());

    Button1 = new QPushButton(QStringLiteral("Ok"), this);
    Button1->setGeometry(104, 184, 75, 25);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
}

void TForm2::Button1Click(QObject* /*Sender*/) {
    accept();
}

QString TForm2::aboutText() {
    // The macro must expand to a string literal, as it is joined to its neighbours at compile
    // time.
    return QStringLiteral("Gainbird " GAINBIRD_VERSION "\n\n") +
           tr("A sound recorder that keeps an eye on the input level.\n"
              "\n"
              "Built with thanks on the work of others:\n"
              "- TAudio, the audio component for wave input, wave output and the mixer, here in a changed form;\n"
              "- TExtendEdit, the numeric edit control of the record settings;\n"
              "- TLEDMeter and TScrewPanel, the LED bar meter and the screw panel of the RackCtls pack.\n");
}
