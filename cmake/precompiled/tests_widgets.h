// Test programs of widget folders: the widget set plus Qt Test.
#pragma once

#include "widgets.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
