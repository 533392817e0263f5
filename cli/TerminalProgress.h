#pragma once

#include <cstdio>
#include <deque>
#include <string>

#include "platform/Dialogs.h"
#include "platform/WindowMessages.h"

/// The engine's message target on a terminal: keeps one line on standard
/// error up to date (files done, total, current file) when that is a
/// terminal, and writes nothing otherwise.
class TerminalProgress : public MessageTarget {
public:
    explicit TerminalProgress(std::FILE* out);
    ~TerminalProgress() override;

    void postMessage(WindowMessage message) override { pending_.push_back(std::move(message)); }
    /// Handles the pending messages; installed as the message pump.
    void processPending();
    /// Files written so far (from the last progress message).
    long filesDone() const { return done_; }
    /// Removes the progress line so that other output starts on a clean line.
    void clearLine();

private:
    void handle(const WindowMessage& m);
    void draw();

    std::FILE* out_;
    bool terminal_;
    std::deque<WindowMessage> pending_;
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
