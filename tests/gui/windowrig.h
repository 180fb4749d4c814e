// The real main window on a virtual sound card with a hand-stepped clock, a temporary per-user configuration
// folder (so the registry file is the test's own) and scripted prompts.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

#include "bitbtn.h"
#include "extendedit.h"
#include "gainbird1.h"
#include "hiddenwindow.h"
#include "recsetdlg.h"
#include "registry.h"
#include "scriptedprompts.h"
#include "statusline.h"
#include "virtualcard.h"
#include "winhelp.h"

// The window's private state, read by the tests.
struct FormInspector {
    TForm1& form;
    TMeterlist* firstmeter() const { return form.firstmeter; }
    TMeterlist* actmeter() const { return form.actmeter; }
    TVolumlist* firstvolum() const { return form.firstvolum; }
    TVolumlist* actvolum() const { return form.actvolum; }
    const Toptionsrec& options() const { return form.options; }
    const QString& recfilename() const { return form.recfilename; }
    quint16 longlimit() const { return form.longlimit; }
    quint16 shortlimit() const { return form.shortlimit; }
    quint16 volleft() const { return form.volleft; }
    quint16 volright() const { return form.volright; }
    quint16 overleft() const { return form.overleft; }
    quint16 overright() const { return form.overright; }
    bool updating() const { return form.updating; }
    qint32 movedtrack() const { return form.movedtrack; }
    // For states the window itself cannot reach (a start without a meter) and formats set before a start.
    void dropMeter() const { form.actmeter = nullptr; }
    Toptionsrec& editOptions() const { return form.options; }
    // The status bar: its state row, its notice rows and the timer that refreshes it; tick() is one timeout.
    QString status() const { return form.m_statusLine->stateText(); }
    QStringList notices() const { return form.m_statusLine->notices(); }
    const QTimer& statusTimer() const { return *form.m_statusTimer; }
    void tickStatus() const { form.updateStatus(); }
    // The level control's clock ("A&uto", "... s ago"), for a test that steps time by hand.
    void setClock(std::function<std::chrono::milliseconds()> clock) const { form.m_clock = std::move(clock); }
};

// A card with one input (device 0, "Test Line") and the default card's mixer.
inline VirtualCardDescription oneDeviceCard() {
    VirtualCardDescription description = VirtualCardDescription::defaultCard();
    description.inputs.at(0).name = "Test Line";
    description.outputs.at(0).name = "Test Line";
    return description;
}

struct WindowRig {
    explicit WindowRig(VirtualCardDescription description = oneDeviceCard())
        : card(std::move(description), VirtualCard::ClockMode::Manual) {
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    }
    ~WindowRig() {
        form.reset();
        qunsetenv("XDG_CONFIG_HOME");
    }

    TForm1& open() {
        form = std::make_unique<TForm1>(card, prompts, help);
        ProcessMessages();
        return *form;
    }
    FormInspector inspect() { return FormInspector{*form}; }

    [[nodiscard]] QString registryPath() const { return config.filePath(QStringLiteral("gainbird/registry.reg")); }
    [[nodiscard]] TRegistry registry() const { return TRegistry(registryPath()); }
    [[nodiscard]] QString path(const char* name) const { return files.filePath(QString::fromLatin1(name)); }

    // Lets `blocks` blocks of the recorder's length come due and handles what follows.
    void deliverBlocks(int blocks) {
        TRecorder& recorder = form->Audio1->Recorder();
        for (int i = 0; i < blocks; ++i) {
            card.advance(VirtualCard::durationOfFrames(recorder.NoSamples(), recorder.SampleRate()));
            ProcessMessages();
        }
    }

    // Clicks `button` and handles the messages that follow, as the event loop does between two clicks.
    static void press(QAbstractButton* button) {
        button->click();
        ProcessMessages();
    }

    // Chooses `name` (in the test's folder) through "Select filename".
    QString chooseFile(const char* name) {
        const QString chosen = path(name);
        prompts.fileNames.push_back(chosen);
        press(form->BitBtn2);
        return chosen;
    }

    [[nodiscard]] static QByteArray readFile(const QString& name) {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir config;
    QTemporaryDir files;
    VirtualCard card;
    ScriptedPrompts prompts;
    WinHelpService help{QStringLiteral("gainbird.hlp")};
    std::unique_ptr<TForm1> form;
};

inline std::uint32_t le32(const QByteArray& bytes, int offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<std::uint8_t>(bytes.at(offset + i));
    }
    return value;
}

// True when `bytes` is a finished PCM WAV file: both size fields agree with its length.
inline bool finishedWav(const QByteArray& bytes) {
    return bytes.size() >= 44 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WAVE" &&
           le32(bytes, 4) == static_cast<std::uint32_t>(bytes.size() - 8) &&
           le32(bytes, 40) == static_cast<std::uint32_t>(bytes.size() - 44);
}
