// TForm2: the About window, made once at start-up and shown modally from "&About".
#pragma once

#include <QCoreApplication>
#include <QDialog>

class QPlainTextEdit;
class QPushButton;

class TForm2 final : public QDialog {
    Q_DECLARE_TR_FUNCTIONS(TForm2)

public:
    explicit TForm2(QWidget* parent = nullptr);

    QPlainTextEdit* Memo1;
    QPushButton* Button1;  // "Ok"

    // Closes the window, which ends its modal display.
    void Button1Click(QObject* Sender);

    // The memo's text: "Gainbird 1.0", then the credits.
    [[nodiscard]] static QString aboutText();
};

// The About window of the running program.
extern TForm2* Form2;
