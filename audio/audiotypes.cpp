/*
 * Fills a PCM format record from the channel, sample-size and rate settings; 16-bit stereo at
 * 11025 Hz gives 4-byte blocks and 44100 bytes per second.
 */
#include "audiotypes.h"

WAVEFORMATEX makeWaveFormat(TChannels channels, TBPS bitsPerSample, WORD sampleRate) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = channels == TChannels::Mono ? 1 : 2;
    format.nSamplesPerSec = sampleRate;
    format.wBitsPerSample = bitsPerSample == TBPS::_8 ? 8 : 16;
    format.nBlockAlign = static_cast<WORD>(bitsPerSample == TBPS::_8 ? format.nChannels : format.nChannels * 2);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    format.cbSize = 0;
    return format;
}
