// The automatic level control's worked examples, one table for every face that runs the control (the main
// window, gainbird-rec): a channel at 50000, the overload total of one control tick at 44100 Hz (long limit 44,
// short limit 6), and the volume after that tick.
#pragma once

#include <cstdint>

struct AlcReductionExample {
    const char* name;
    std::uint16_t total;
    std::uint16_t expected;
};

inline constexpr std::uint16_t kAlcExampleVolume = 50000;
inline constexpr std::uint16_t kAlcExampleRate = 44100;

inline constexpr AlcReductionExample kAlcReductionExamples[] = {
    {"total50Takes0_9", 50, 45000},        {"total10Takes0_97", 10, 48500},
    {"total3Takes0_99", 3, 49500},         {"total0LeavesIt", 0, 50000},
    {"atLongLimit44Takes0_97", 44, 48500}, {"aboveLongLimit45Takes0_9", 45, 45000},
    {"atShortLimit6Takes0_99", 6, 49500},  {"aboveShortLimit7Takes0_97", 7, 48500},
};

// Up/Down with no peak above 26000: the first raising step comes 5.5 s after the start, then one every 500 ms;
// +300 on a channel below 65235, nothing at or above it.
struct AlcRaiseExample {
    const char* name;
    std::uint16_t left;
    std::uint16_t right;
    // The volumes just before 5.5 s, at 5.5 s, at 6 s and at 6.5 s.
    std::uint16_t afterFirstStep[2];
    std::uint16_t afterSecondStep[2];
    std::uint16_t afterThirdStep[2];
};

inline constexpr AlcRaiseExample kAlcRaiseExamples[] = {
    {"stepsEvery500ms65000StopsAt65300", 60000, 65000, {60300, 65300}, {60600, 65300}, {60900, 65300}},
    {"at65235StaysAndFrom65234To65534", 65235, 65234, {65235, 65534}, {65235, 65534}, {65235, 65534}},
};
