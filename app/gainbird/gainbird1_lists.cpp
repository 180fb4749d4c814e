// The "LED-&Meter" and "&Level Control" lists: building the chains from every mixer at start-up, and turning
// a selection into the current entry.
#include <QComboBox>

#include "gainbird1.h"
#include "prompts.h"

// Adds the lines of one mixer that have a peak meter. Each entry goes into the chain and the list
// together, so a row number is also the entry's place in the chain, which ComboBox1Change relies
// on.
void TForm1::meterlist(int mixer) {
    // volumlist also reads through Audio1 but does not choose a mixer, so for the same number it
    // has to run after this call.
    Audio1->SetMixerDeviceID(mixer);
    TMixerSettings& settings = Audio1->MixerSettings();
    QString name;
    QString info;
    if (settings.GetMixerInfo(name, info)) {
        // The destination count first: GetSources reuses the list object GetDestinations returns.
        const auto destinations = settings.GetDestinations().size();
        for (qsizetype d = 0; d < destinations; ++d) {
            const auto destination = static_cast<WORD>(d);
            const auto lines = settings.GetSources(destination).size();
            for (qsizetype s = 0; s < lines; ++s) {
                const auto source = static_cast<WORD>(s);
                int left = 0;
                int right = 0;
                // The two levels are not used; the call only finds out whether the line has a peak
                // meter.
                if (!settings.GetPeakMeter(destination, source, left, right)) {
                    continue;
                }
                auto entry = std::make_unique<TMeterlist>();
                entry->mixerid = mixer;
                entry->dest = destination;
                entry->source = source;
                entry->name = name + QStringLiteral(": ") + settings.GetLineName(destination, source);
                // The entry is handed over by the move, so the caption is taken from the pointer
                // append returns.
                ComboBox1->addItem(m_meterEntries.append(firstmeter, lastmeter, std::move(entry))->name);
            }
        }
    }
    if (ComboBox1->count() > 0) {
        // Selecting from code does not emit activated, so ComboBox1Change does not run and
        // actmeter is set by hand below to match row 0. With an empty chain there is no current
        // meter, the case Timer1Timer stops on.
        ComboBox1->setCurrentIndex(0);
    }
    actmeter = firstmeter;
}

// Uses the parameter only to mark the entries; the lines come from the mixer Audio1 is set to. It
// leaves actvolum alone, so ComboBox3Change has to run before a line is current.
void TForm1::volumlist(int mixer) {
    TMixerSettings& settings = Audio1->MixerSettings();
    QStringList destinationNames;
    QStringList sourceNames;
    QString name;
    QString info;
    if (!settings.GetMixerInfo(name, info)) {
        return;
    }
    // A copy of its own, so the names stay valid while GetSources fills the shared list object.
    destinationNames = settings.GetDestinations();
    for (qsizetype d = 0; d < destinationNames.size(); ++d) {
        const auto destination = static_cast<WORD>(d);
        sourceNames = settings.GetSources(destination);
        for (qsizetype s = 0; s < sourceNames.size(); ++s) {
            const auto source = static_cast<WORD>(s);
            WORD left = 0;
            WORD right = 0;
            bool muted = false;
            BYTE flags = 0;
            if (!settings.GetVolume(destination, source, left, right, muted, flags)) {
                // The caption names the line: a destination by its name; a source as "D: <d><destination>
                // S: <s><source>".
                const QString caption = source == 0 ? destinationNames.at(d)
                                                    : QStringLiteral("D: %1%2 S: %3%4")
                                                          .arg(d)
                                                          .arg(destinationNames.at(d))
                                                          .arg(s)
                                                          .arg(sourceNames.at(s));
                // One failed line is reported and skipped, and the rest are still listed. Source 2
                // "Mic" of destination 1 "Wave" gives "D: 1Wave S: 2Mic".
                m_prompts.message(this, Audio1->FErrorText, caption);
                continue;
            }
            // A line without a volume control is no error and is passed over silently.
            if ((flags & mfVolume) == 0) {
                continue;
            }
            auto entry = std::make_unique<TVolumlist>();
            entry->mixerid = mixer;
            entry->dest = destination;
            entry->source = source;
            entry->muted = muted;
            // Source 0 stands for the destination itself and is captioned with D; real sources get
            // S.
            entry->name = source == 0 ? name + QStringLiteral(": D ") + destinationNames.at(d) + QStringLiteral(": ") +
                                            settings.GetLineName(destination, 0)
                                      : name + QStringLiteral(": S ") + sourceNames.at(s) + QStringLiteral(": ") +
                                            settings.GetLineName(destination, source);
            ComboBox3->addItem(m_volumEntries.append(firstvolum, lastvolum, std::move(entry))->name);
        }
    }
}

void TForm1::ComboBox1Change(QObject* /*Sender*/) {
    selectionWalk(firstmeter, ComboBox1->currentIndex(), lastmeter, actmeter);
}

void TForm1::ComboBox3Change(QObject* /*Sender*/) {
    selectionWalk(firstvolum, ComboBox3->currentIndex(), lastvolum, actvolum);
    if (actvolum == nullptr) {
        return;
    }
    // The mixer has to be set before the read below, which goes through Audio2.
    Audio2->SetMixerDeviceID(actvolum->mixerid);
    // A failed read keeps both volumes as they were.
    WORD left = volleft;
    WORD right = volright;
    bool muted = false;
    BYTE flags = 0;
    // Reading into locals keeps a failed call from leaving one channel changed; mute state and
    // flags are not used here.
    if (Audio2->MixerSettings().GetVolume(static_cast<WORD>(actvolum->dest), static_cast<WORD>(actvolum->source), left,
                                          right, muted, flags)) {
        volleft = left;
        volright = right;
    }
    // Runs after a failed read too, so the controls follow the volumes that were kept.
    changetrack(this);
}
