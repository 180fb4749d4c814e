// Saves the options COUNT times in a row into the settings file PATH as "Save" (F2) does, every value taken
// from SEED (seededoptions.h): one of the programs of the test of two programs saving at once. After each save
// it counts the saves in a key of its own, "\Software\nestrand\Saver SEED", value "Saves": a change the other
// program must not undo.
//
//   options_saver PATH SEED COUNT
//
// Exit status 0 when every save succeeded; 1 with the registry's text on standard error at the first that
// failed; 2 for wrong arguments.
#include <QCoreApplication>
#include <cstdio>

#include "registry.h"
#include "seededoptions.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    bool seedOk = false;
    bool countOk = false;
    const int seed = arguments.size() == 4 ? arguments.at(2).toInt(&seedOk) : 0;
    const int count = arguments.size() == 4 ? arguments.at(3).toInt(&countOk) : 0;
    if (!seedOk || !countOk) {
        std::fprintf(stderr, "usage: options_saver PATH SEED COUNT\n");
        return 2;
    }
    const Toptionsrec options = seededOptions(seed);
    for (int i = 0; i < count; ++i) {
        TRegistry registry(arguments.at(1));
        QString error;
        if (!writeOptions(registry, options, &error)) {
            std::fprintf(stderr, "save %d: %s\n", i + 1, qPrintable(error));
            return 1;
        }
        if (!registry.OpenKey(kMakerKey + QStringLiteral("\\Saver %1").arg(seed), true) ||
            !registry.WriteInteger(QStringLiteral("Saves"), i + 1) || !registry.CloseKey()) {
            std::fprintf(stderr, "count %d: %s\n", i + 1, qPrintable(registry.ErrorText()));
            return 1;
        }
    }
    return 0;
}
