// The format codes and event types shared by the audio component and its owners.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>

#include "winmm.h"

// Channel count of the recording format: Mono (ordinal 0) or Stereo (ordinal 1).
enum class TChannels : std::uint8_t { Mono = 0, Stereo = 1 };
// Sample size of the recording format: 8 bits (ordinal 0) or 16 bits (ordinal 1).
enum class TBPS : std::uint8_t { _8 = 0, _16 = 1 };

// Bound callbacks; an empty one is not called.
// OnRecord: LP holds the block (or its left channel when split), RP the right channel when split (else
// nullptr), BufferSize the byte count at LP. The pointers are valid only during the call.
using TNotifyAudioRecordEvent = std::function<void(QObject* Sender, char* LP, char* RP, WORD BufferSize)>;
using TNotifyBufferPlayedEvent = std::function<void(QObject* Sender)>;
using TNotifyPlayedEvent = std::function<void(QObject* Sender)>;
using TNotifyEvent = std::function<void(QObject* Sender)>;

// The PCM format record for a format.
[[nodiscard]] WAVEFORMATEX makeWaveFormat(TChannels channels, TBPS bitsPerSample, WORD sampleRate);
