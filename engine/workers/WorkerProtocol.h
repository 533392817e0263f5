#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/run/RunTypes.h"
#include "engine/run/Entry.h"

namespace pixtrimmo {

// The records between a run and its worker processes: length-prefixed
// frames of a type byte and fields (integers and byte strings).

enum class RecordType : std::uint8_t {
    // to the worker
    Request = 1, // the run's request, once after the start
    Job,         // index, total, source, destination, picture, date
    // from the worker
    Status = 10, // kind, mode, name, trial, width, height, written
    CurrentFile, // path
    Progress,    // number, total
    Problem,     // kind, path, text
    SourceSize,  // width, height of the source picture
    Temporary,   // a temporary file is made: its path
    Commit,      // temporary path, destination: renamed into place by the run
    Done,        // the entry's result: end, destination, written, kept, sizes, milliseconds,
                 // thumbnail (width, height, RGB bytes)
};

/// One record: its type and fields, built and read in order.
class Record {
public:
    explicit Record(RecordType type) : type_(type) {}
    RecordType type() const { return type_; }

    Record& add(std::int64_t value);
    Record& add(const std::string& text);
    /// The frame on the wire.
    std::vector<std::uint8_t> frame() const;

    // Reading, in the order the fields were added; throws std::runtime_error
    // when the record holds fewer fields.
    std::int64_t number();
    std::string text();

    /// Takes the first whole record off the front of `buffer`; nullopt when
    /// the buffer holds none yet. Throws std::runtime_error on a bad frame.
    static std::optional<Record> take(std::string& buffer);

private:
    RecordType type_;
    std::string payload_;
    std::size_t read_ = 0;
};

/// Writes the whole frame to a socket; false when it failed.
bool SendRecord(int fd, const Record& record);

/// Reads the next record from a file descriptor, blocking; nullopt at the
/// end of the stream.
std::optional<Record> ReceiveRecord(int fd, std::string& buffer);

/// The request, with whether library messages are shown.
Record RequestRecord(const RunRequest& request);
/// The request; sets whether library messages are shown.
RunRequest ReadRequest(Record record);
Record StatusRecord(const RunStatus& status);
RunStatus ReadStatus(Record& record);
Record ProblemRecord(const Problem& problem);
Problem ReadProblem(Record& record);

/// The job of converting an entry.
Record JobRecord(const Entry& entry);
/// The entry of a job, for `request`.
Entry ReadJob(Record& record, const RunRequest& request);

/// An entry's result with the milliseconds its conversion took.
Record DoneRecord(const EntryResult& result, double milliseconds);
/// The entry's result; `milliseconds` takes its time.
EntryResult ReadDone(Record& record, double& milliseconds);

} // namespace pixtrimmo
