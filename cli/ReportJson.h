#pragma once

#include <string>

#include <QByteArray>
#include <QString>

#include "engine/run/RunTypes.h"

/// A run's report as one JSON object for scripts: the source and destination
/// folders, the files written, the files skipped because their destination
/// was kept, whether the run was cancelled, and every problem with its kind,
/// path and run-log text.
QByteArray ReportJson(const RunReport& report, const RunRequest& request);

/// File names are bytes, JSON is text: valid UTF-8 is kept, and every byte
/// that is not part of a valid UTF-8 sequence stands for the Latin-1
/// character of that value (so a Latin-1 name reads right).
QString TextOfBytes(const std::string& bytes);
