// The settings file at its size bound: registry.reg of just under 16 MiB (TRegistry::kMaxFileBytes), in each
// shape a user or a hostile program may leave there, loaded and saved through TRegistry as the program does.
//
// BM_RegistryLoad: OpenKey of the options key, which reads and parses the whole file (start-up).
// BM_RegistrySave: "Save" (F2) on that file: OpenKey (a read), one value set, CloseKey (under the lock, a read
// and one write of the whole file through QSaveFile, synced to disk).
//
// Shapes (argument), each as large as the bounds of the file's reading allow: 0 options, 9,000 keys of the eleven
// options (99,000 values, the file name of each 1,700 characters long); 1 binary, one value of 5.5 million bytes
// as the registry editor writes it, continued over lines; 2 deep, 16,000 keys each 512 levels deep (the depth
// bound) below one long chain, one value each; 3 values, 99,000 texts of 140 characters in one key.
// Counters: file_MiB is the size of the file, MiB_per_s the rate at which it is handled.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include "registry.h"

namespace {

const QString kOptionsKey = QStringLiteral("\\Software\\nestrand\\Gainbird\\1.0");
constexpr qint64 kTargetBytes = TRegistry::kMaxFileBytes - 64 * 1024;

QByteArray optionsSection(const QByteArray& key, const QByteArray& filename = "/home/me/take.wav") {
    return "[HKEY_CURRENT_USER\\" + key + "]\n\"Meter\"=dword:00000001\n\"Volume\"=dword:00000002\n\"Filename\"=\"" +
           filename +
           "\"\n"
           "\"Audiodevice\"=dword:00000000\n\"Triggerlevel\"=dword:00000320\n\"Trigger\"=dword:00000000\n"
           "\"ALCMode\"=dword:00000002\n\"Levelmode\"=dword:00000002\n\"BPS\"=hex:01\n\"Channels\"=hex:01\n"
           "\"samplerate\"=hex:44,ac\n\n";
}

QByteArray fileOfShape(int shape) {
    QByteArray text = "Windows Registry Editor Version 5.00\n\n" + optionsSection("Software\\nestrand\\Gainbird\\1.0");
    switch (shape) {
        case 0:
            for (int i = 0; text.size() < kTargetBytes - 2048; ++i) {
                text += optionsSection("Software\\Other\\Program " + QByteArray::number(i),
                                       "/home/me/" + QByteArray(1700, 'a') + ".wav");
            }
            break;
        case 1: {
            text += "[HKEY_CURRENT_USER\\Software\\Blob]\n\"Blob\"=hex:";
            for (int i = 0; text.size() < kTargetBytes - 80; ++i) {
                text += i % 25 == 24 ? "5a,\\\n  " : "5a,";
            }
            text += "5a\n";
            break;
        }
        case 2: {
            QByteArray chain = "[HKEY_CURRENT_USER";
            for (int level = 1; level < 512; ++level) {
                chain += "\\k";
            }
            for (int i = 0; text.size() < kTargetBytes; ++i) {
                text += chain + "\\leaf " + QByteArray::number(i) + "]\n\"v\"=dword:00000001\n\n";
            }
            break;
        }
        default:
            text += "[HKEY_CURRENT_USER\\Software\\Values]\n";
            for (int i = 0; i < 99000; ++i) {
                text += "\"value " + QByteArray::number(i) + "\"=\"" + QByteArray(140, 'v') + "\"\n";
            }
            break;
    }
    return text;
}

// A folder with the file of the benchmark's shape.
struct ShapedFile {
    explicit ShapedFile(int shape) : path(folder.filePath(QStringLiteral("registry.reg"))) {
        QFile file(path);
        bytes = fileOfShape(shape);
        ok = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    QTemporaryDir folder;
    QString path;
    QByteArray bytes;
    bool ok = false;
};

void setCounters(benchmark::State& state, const ShapedFile& file) {
    const double mib = static_cast<double>(file.bytes.size()) / (1024.0 * 1024.0);
    state.counters["file_MiB"] = mib;
    state.counters["MiB_per_s"] =
        benchmark::Counter(mib * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RegistryLoad(benchmark::State& state) {
    const ShapedFile file(static_cast<int>(state.range(0)));
    if (!file.ok) {
        state.SkipWithError("cannot write the file");
        return;
    }
    for (auto _ : state) {
        TRegistry registry(file.path);
        if (!registry.OpenKey(kOptionsKey, false)) {
            state.SkipWithError("the file did not load");
            return;
        }
    }
    setCounters(state, file);
}

void BM_RegistrySave(benchmark::State& state) {
    const ShapedFile file(static_cast<int>(state.range(0)));
    if (!file.ok) {
        state.SkipWithError("cannot write the file");
        return;
    }
    qint32 meter = 0;
    for (auto _ : state) {
        TRegistry registry(file.path);
        if (!registry.OpenKey(kOptionsKey, true) || !registry.WriteInteger(QStringLiteral("Meter"), ++meter) ||
            !registry.CloseKey()) {
            state.SkipWithError("the save failed");
            return;
        }
    }
    setCounters(state, file);
}

void shapes(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgName("shape")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_RegistryLoad)->Apply(shapes);
BENCHMARK(BM_RegistrySave)->Apply(shapes);

}  // namespace
