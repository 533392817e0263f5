#include "engine/workers/WorkerMain.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QGuiApplication>

#include "platform/Clock.h"
#include "platform/StopSignals.h"
#include "platform/TemporaryFile.h"
#include "engine/run/Converters.h"
#include "engine/run/RunSteps.h"
#include "engine/run/TreeRun.h"
#include "engine/workers/WorkerProtocol.h"

namespace pixtrimmo {

namespace {

constexpr int kChannel = 3;

/// A worker has no way on but its run: it ends when the run is gone.
void Send(const Record& record) {
    if (!SendRecord(kChannel, record))
        std::_Exit(3);
}

class RecordingObserver : public RunObserver {
public:
    void status(const RunStatus& status) override { Send(StatusRecord(status)); }
    void currentFile(const std::string& path) override {
        Send(Record(RecordType::CurrentFile).add(path));
    }
    void progress(int number, int total) override {
        Send(Record(RecordType::Progress).add(number).add(total));
    }
    void problem(const Problem& problem) override { Send(ProblemRecord(problem)); }
};

/// Finished files stay temporary; the run renames them in file order. The
/// worker holds each until the run sends its next job: by then the run,
/// which takes its own hold as it reads of the file, holds it too, so that
/// no sweep of another run ever finds it unheld.
class HandToRun final : public DestinationWriter {
public:
    bool write(const Entry& entry, const std::vector<std::uint8_t>& file,
               RunObserver& observer) override {
        TemporaryFile temp =
            WriteTemporaryBeside(entry.destination, file, entry.date, [](const std::string& path) {
                Send(Record(RecordType::Temporary).add(path));
            });
        if (temp.error() != 0) {
            observer.problem(NotWrittenProblem(entry.destination, temp.error()));
            return false;
        }
        Send(Record(RecordType::Commit).add(temp.path()).add(entry.destination));
        held_.push_back(std::move(temp));
        return true;
    }
    void letGo() { held_.clear(); }

private:
    std::vector<TemporaryFile> held_;
};

/// Qt's notes about the platform are no concern of a worker.
void SeriousQtMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

} // namespace

bool IsWorkerCommandLine(int argc, char** argv) {
    return argc >= 2 && std::strcmp(argv[1], kWorkerSwitch) == 0;
}

int RunWorker(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    IgnoreStopSignals();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qInstallMessageHandler(SeriousQtMessages);
    QGuiApplication app(argc, argv); // fonts for the stamp

    std::string buffer;
    std::optional<Record> hello = ReceiveRecord(kChannel, buffer);
    if (!hello || hello->type() != RecordType::Request)
        return 2;
    const RunRequest request = ReadRequest(*hello);
    const std::unique_ptr<FileConverter> converter = MakeFileConverter(request.mode);
    const EntryGate gate(request);
    RecordingObserver observer;
    HandToRun writer;

    while (std::optional<Record> job = ReceiveRecord(kChannel, buffer)) {
        if (job->type() != RecordType::Job)
            return 2;
        writer.letGo();
        const Entry entry = ReadJob(*job, request);
        const PictureSize size = entry.inHand.size(entry.source);
        if (size.width > 0 && size.height > 0)
            Send(Record(RecordType::SourceSize).add(size.width).add(size.height));
        const auto start = std::chrono::steady_clock::now();
        const EntryResult result = ConvertEntry(*converter, entry, gate, writer, observer);
        Send(DoneRecord(result, MillisecondsSince(start)));
    }
    return 0;
}

} // namespace pixtrimmo
