#pragma once

#include <cstdio>
#include <string>

#include "platform/Dialogs.h"

namespace pixtrimmo {

/// One line on standard error kept up to date (files done, total, current
/// file or status) when that is a terminal; nothing otherwise.
class TerminalProgress {
public:
    explicit TerminalProgress(std::FILE* out);
    ~TerminalProgress();

    /// (files done, total) during the run; a total of 0 marks its end.
    void progress(long number, long total);
    /// The file or status text the line shows.
    void current(const std::string& text);
    /// Files written so far (from the last progress message).
    long filesDone() const { return done_; }
    /// Removes the progress line so that other output starts on a clean line.
    void clearLine();

private:
    void draw();

    std::FILE* out_;
    bool terminal_;
    long done_ = 0;
    long total_ = 0;
    std::string current_;
    bool lineShown_ = false;
};

/// Message boxes on standard error, without waiting; the progress line is
/// cleared first.
class TerminalDialogs : public StderrDialogs {
public:
    explicit TerminalDialogs(TerminalProgress& progress) : progress_(progress) {}
    void messageBox(const std::string& text) override;
    int shown() const { return shown_; }

private:
    TerminalProgress& progress_;
    int shown_ = 0;
};

} // namespace pixtrimmo
