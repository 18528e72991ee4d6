#pragma once
// The main function of a test file whose program also serves as a child process
// of its own tests.
#include "support/test_registry.h"

#include <QTest>

// A file whose program also serves as a child process of its own tests: with the
// environment variable set, the program runs childMain instead of the tests.
// App is the application class the tests need.
#define ORVANE_TEST_MAIN_OR_CHILD(App, TestObject, childVariable, childMain)                                           \
    ORVANE_TEST_MAIN_OR_CHILD_AS(ORVANE_TEST_JOIN(mainOrChild, __COUNTER__), App, TestObject, childVariable, childMain)
// The same with the name of the main function given (unique within a batch of files).
#define ORVANE_TEST_MAIN_OR_CHILD_AS(name, App, TestObject, childVariable, childMain)                                  \
    namespace {                                                                                                        \
    int name(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        if (qEnvironmentVariableIsSet(childVariable)) return childMain(argc, argv);                                    \
        App app(argc, argv);                                                                                           \
        TestObject test;                                                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }                                                                                                                  \
    }                                                                                                                  \
    ORVANE_TEST_OWN_MAIN(name)
