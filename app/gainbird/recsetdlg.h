// The "Record Settings" dialog: TOKBottomDlg, the form in which the user picks bits per sample, mono or stereo
// and the sample rate, and Trecsetdlg, the component the main window holds (recsetdlg1) that carries the three
// values and a help context and shows the form modally through `execute`.
//
// The form accepts only a sample rate from kMinSampleRate to kMaxSampleRate Hz: "OK" with any other number
// (an empty field reads as 0) says which range it takes and leaves the dialog open, so a rate that would record
// at a speed nobody chose never reaches the recorder or the stored options.
#pragma once

#include <QCoreApplication>
#include <QDialog>
#include <QObject>
#include <QtGlobal>

#include "audiotypes.h"

class QComboBox;
class QLabel;
class QPushButton;
class Prompts;
class TExtendEdit;

class TOKBottomDlg final : public QDialog {
    Q_DECLARE_TR_FUNCTIONS(TOKBottomDlg)

public:
    static constexpr int kMinSampleRate = 8000;
    static constexpr int kMaxSampleRate = 44100;

    TOKBottomDlg(QWidget* parent, Prompts& prompts);

    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    TExtendEdit* ExtendEdit1;
    QComboBox* ComboBox1;  // "8 Bit/Sample", "16 Bit/Sample"
    QComboBox* ComboBox2;  // "Mono", "Stereo"

    // Ends the dialog with OK when the sample rate lies in range; otherwise says the range and stays open.
    void OKBtnClick(QObject* Sender);
    void CancelBtnClick(QObject* Sender);

    // The text shown for a sample rate out of range.
    [[nodiscard]] static QString rangeText();

private:
    Prompts& m_prompts;
};

class Trecsetdlg final : public QObject {
public:
    // `owner` (the main window) parents the dialog while it is shown.
    Trecsetdlg(QWidget* owner, Prompts& prompts);

    // The dialog form while execute runs; null otherwise.
    TOKBottomDlg* dialog = nullptr;
    quint16 samplerate = 44100;
    TChannels channels = TChannels::Stereo;
    TBPS BitsPerSample = TBPS::_16;
    qint32 HelpContext = 8;

    // Shows the dialog with the three values; true when it ended with OK, which takes the dialog's values
    // over. After Cancel (or the frame's close button) the values are unchanged.
    bool execute();

private:
    QWidget* m_owner;
    Prompts& m_prompts;
};
