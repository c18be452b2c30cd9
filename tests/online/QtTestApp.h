// The online tests wait in event loops, which need an application object; GoogleTest's main makes none.
#pragma once

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace testing_support {

class TQtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "lyrevane-test";
            static char* argv[] = {name, nullptr};
            FApp = new QCoreApplication(argc, argv);
        }
    }

private:
    QCoreApplication* FApp = nullptr;
};

inline ::testing::Environment* const kQtApplicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new TQtApplicationEnvironment);

}   // namespace testing_support
