// The pulse tests run on the GUI thread of a QCoreApplication, as the component does in the program, against
// the private server that private-server.sh started for them.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
