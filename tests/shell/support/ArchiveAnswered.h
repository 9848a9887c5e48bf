#pragma once
// The chart window reads its archive on a thread of its own: a test waits
// (bounded) until every request it made has its answer drawn.

#include <QTest>

#include "ChartWindow.h"

#define ZTV_WAIT_ARCHIVE_ANSWERED(chart) QTRY_VERIFY_WITH_TIMEOUT(!(chart).ArchiveBusy(), 10000)
