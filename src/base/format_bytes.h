#pragma once

#include <QString>

// Display text of a byte count: "—" when negative, "<n> B" below 1024, otherwise one
// decimal and the largest unit that keeps the value at least 1 (KB..PB, or KiB..PiB
// when `binary`); values beyond the largest unit stay in it. Both forms step by 1024.
QString formatBytes(qint64 bytes, bool binary = false);
