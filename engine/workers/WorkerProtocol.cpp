/*
 * Encodes requests, jobs, statuses, problems and results as framed byte records and decodes them
 * again. Each writing function has a reading partner that must take the fields in exactly the
 * order they were added, because the payload carries neither names nor types. SendRecord puts a
 * frame on the socket; Record::take, directly or through ReceiveRecord, recovers it from a buffer
 * the caller keeps, so partial frames and surplus bytes survive between reads.
 */
#include "engine/workers/WorkerProtocol.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

#include "engine/codecs/LibraryMessages.h"

namespace pixtrimmo {

namespace {

// The largest size a frame's prefix may announce, 67,108,864 bytes, counting the type byte and the
// payload.
constexpr std::size_t kMaxFrame = 64u << 20;

// Low byte first, whatever the host's byte order: 300 (0x012C) becomes 2C 01 00 00.
void AppendU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The caller makes sure four bytes exist from `at`. The cast to unsigned char keeps a byte of 0x80
// or more from being sign-extended over the higher bits.
std::uint32_t ReadU32(const std::string& in, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    return v;
}

} // namespace

// Takes eight bytes, low half first. Negative values keep their two's complement bits, so -1
// travels as eight FF bytes and number() returns -1.
Record& Record::add(std::int64_t value) {
    const auto v = static_cast<std::uint64_t>(value);
    AppendU32(payload_, static_cast<std::uint32_t>(v));
    AppendU32(payload_, static_cast<std::uint32_t>(v >> 32));
    return *this;
}

// The length prefix lets the bytes hold anything, zeros included, which the thumbnail's RGB data
// relies on. "ab" takes six bytes.
Record& Record::add(const std::string& text) {
    AppendU32(payload_, static_cast<std::uint32_t>(text.size()));
    payload_ += text;
    return *this;
}

std::int64_t Record::number() {
    // read_ moves only after a successful check and never passes the payload's end, so this
    // subtraction cannot wrap.
    if (payload_.size() - read_ < 8)
        throw std::runtime_error("record too short");
    const std::uint64_t low = ReadU32(payload_, read_);
    const std::uint64_t high = ReadU32(payload_, read_ + 4);
    read_ += 8;
    return static_cast<std::int64_t>(low | (high << 32));
}

std::string Record::text() {
    if (payload_.size() - read_ < 4)
        throw std::runtime_error("record too short");
    const std::size_t size = ReadU32(payload_, read_);
    // At least four bytes remain after the check above, so subtracting them is fine. Without this
    // test substr would quietly return a shortened text.
    if (payload_.size() - read_ - 4 < size)
        throw std::runtime_error("record too short");
    std::string text = payload_.substr(read_ + 4, size);
    read_ += 4 + size;
    return text;
}

std::vector<std::uint8_t> Record::frame() const {
    std::string head;
    // The prefix counts the type byte and payload but not itself: one integer field gives a prefix
    // of 9 and 13 bytes on the wire.
    AppendU32(head, static_cast<std::uint32_t>(payload_.size() + 1));
    head.push_back(static_cast<char>(type_));
    std::vector<std::uint8_t> bytes(head.begin(), head.end());
    bytes.insert(bytes.end(), payload_.begin(), payload_.end());
    return bytes;
}

std::optional<Record> Record::take(std::string& buffer) {
    if (buffer.size() < 4)
        return std::nullopt;
    const std::size_t size = ReadU32(buffer, 0);
    // Checked before waiting for the rest, so a bad prefix fails at once instead of making the
    // reader collect bytes for it. Zero would mean no type byte, and size - 1 below would wrap.
    if (size == 0 || size > kMaxFrame)
        throw std::runtime_error("bad record frame");
    if (buffer.size() < 4 + size)
        return std::nullopt;
    // With a prefix of 9, the type is byte 4, the payload is the 8 bytes from 5, and 13 bytes
    // leave the buffer. The type value is not checked here; the caller compares it with what it
    // expects.
    Record record(static_cast<RecordType>(static_cast<unsigned char>(buffer[4])));
    record.payload_ = buffer.substr(5, size - 1);
    buffer.erase(0, 4 + size);
    return record;
}

bool SendRecord(int fd, const Record& record) {
    const std::vector<std::uint8_t> bytes = record.frame();
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE. send may
        // accept only part of the frame, so the loop goes on from `done`.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<Record> ReceiveRecord(int fd, std::string& buffer) {
    for (;;) {
        // The buffer is tried first because one read can bring several records; reading first
        // could block while a whole record is already waiting.
        if (auto record = Record::take(buffer))
            return record;
        char chunk[65536];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // End of stream and read errors look alike to the caller, and a half-received frame stays
        // in the buffer.
        if (n <= 0)
            return std::nullopt;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

// A field added here needs its read at the same place in ReadRequest, or every later field shifts.
Record RequestRecord(const RunRequest& r) {
    Record record(RecordType::Request);
    record.add(r.source).add(r.destination).add(static_cast<std::int64_t>(r.mode));
    record.add(std::int64_t{r.maxWidth}).add(std::int64_t{r.maxHeight});
    record.add(std::int64_t{r.targetKB}).add(std::int64_t{r.pixelSize});
    record.add(r.fileMask).add(r.stampText).add(std::int64_t{r.stampPosition});
    record.add(std::int64_t{r.overwrite}).add(std::int64_t{r.silent});
    record.add(std::int64_t{r.dctScaling});
    record.add(static_cast<std::int64_t>(r.scaleFilter));
    record.add(static_cast<std::int64_t>(r.memoryLimitMiB));
    // This setting belongs to the process, not to the request, so it is sent along to make the
    // worker follow the run.
    record.add(std::int64_t{LibraryMessagesVerbose()});
    record.add(std::int64_t{r.quality}).add(std::int64_t{r.noEnlarge});
    record.add(static_cast<std::int64_t>(r.metadata)).add(std::int64_t{r.update});
    record.add(std::int64_t{r.thumbnailEdge}).add(std::int64_t{r.toSrgb});
    return record;
}

// Works on its own copy of the record, leaving the caller's read position untouched.
RunRequest ReadRequest(Record record) {
    RunRequest r;
    r.source = record.text();
    r.destination = record.text();
    r.mode = static_cast<RunMode>(record.number());
    r.maxWidth = static_cast<std::uint32_t>(record.number());
    r.maxHeight = static_cast<std::uint32_t>(record.number());
    r.targetKB = static_cast<std::uint32_t>(record.number());
    r.pixelSize = static_cast<int>(record.number());
    r.fileMask = record.text();
    r.stampText = record.text();
    r.stampPosition = static_cast<std::uint8_t>(record.number());
    r.overwrite = record.number() != 0;
    r.silent = record.number() != 0;
    r.dctScaling = record.number() != 0;
    r.scaleFilter = static_cast<ScaleFilter>(record.number());
    r.memoryLimitMiB = static_cast<std::uint64_t>(record.number());
    // Applied to this process at once rather than stored in the result, but still read in its turn
    // to keep the fields aligned.
    SetLibraryMessagesVerbose(record.number() != 0);
    r.quality = static_cast<int>(record.number());
    r.noEnlarge = record.number() != 0;
    r.metadata = static_cast<MetadataKept>(record.number());
    r.update = record.number() != 0;
    r.thumbnailEdge = static_cast<int>(record.number());
    r.toSrgb = record.number() != 0;
    return r;
}

Record StatusRecord(const RunStatus& status) {
    return Record(RecordType::Status)
        .add(static_cast<std::int64_t>(status.kind))
        .add(static_cast<std::int64_t>(status.mode))
        .add(status.name)
        .add(status.trial)
        .add(status.width)
        .add(status.height)
        .add(status.written);
}

RunStatus ReadStatus(Record& record) {
    RunStatus status;
    status.kind = static_cast<StatusKind>(record.number());
    status.mode = static_cast<RunMode>(record.number());
    status.name = record.text();
    status.trial = static_cast<int>(record.number());
    status.width = record.number();
    status.height = record.number();
    status.written = static_cast<int>(record.number());
    return status;
}

Record ProblemRecord(const Problem& p) {
    Record record(RecordType::Problem);
    record.add(static_cast<std::int64_t>(p.kind)).add(p.path).add(p.text).add(p.error);
    record.add(p.destination);
    return record;
}

Record JobRecord(const Entry& entry) {
    Record record(RecordType::Job);
    record.add(entry.index).add(entry.total).add(entry.source).add(entry.destination);
    // The flag tells a missing date from a date of zero. The seconds and nanoseconds are sent
    // either way, so a job has a fixed number of fields.
    record.add(std::int64_t{entry.picture}).add(std::int64_t{entry.date.has_value()});
    const FileTime date = entry.date.value_or(FileTime{});
    record.add(date.seconds).add(date.nanoseconds);
    return record;
}

Entry ReadJob(Record& record, const RunRequest& request) {
    const int index = static_cast<int>(record.number());
    const int total = static_cast<int>(record.number());
    std::string source = record.text();
    std::string destination = record.text();
    const bool picture = record.number() != 0;
    const bool dated = record.number() != 0;
    FileTime date;
    date.seconds = record.number();
    date.nanoseconds = record.number();
    // The shift turns the request's memory limit from MiB into bytes: 512 becomes 536,870,912.
    return Entry{request,
                 index,
                 total,
                 std::move(source),
                 std::move(destination),
                 picture,
                 dated ? std::optional<FileTime>(date) : std::nullopt,
                 SourceInHand(request.memoryLimitMiB << 20)};
}

Record DoneRecord(const EntryResult& result, double milliseconds) {
    Record record(RecordType::Done);
    record.add(static_cast<std::int64_t>(result.end)).add(result.destination);
    record.add(std::int64_t{result.written}).add(std::int64_t{result.keptExisting});
    record.add(std::int64_t{result.picture});
    record.add(result.widthIn).add(result.heightIn).add(result.widthOut).add(result.heightOut);
    // Records hold only integers, so the time travels in whole microseconds: 12.3456 ms is sent as
    // 12345 and read back as 12.345.
    record.add(result.trials).add(static_cast<std::int64_t>(milliseconds * 1000));
    const Thumbnail& t = result.thumbnail;
    record.add(t.width).add(t.height).add(std::string(t.rgb.begin(), t.rgb.end()));
    return record;
}

EntryResult ReadDone(Record& record, double& milliseconds) {
    EntryResult result;
    result.end = static_cast<EntryEnd>(record.number());
    result.destination = record.text();
    result.written = record.number() != 0;
    result.keptExisting = record.number() != 0;
    result.picture = record.number() != 0;
    result.widthIn = static_cast<int>(record.number());
    result.heightIn = static_cast<int>(record.number());
    result.widthOut = static_cast<int>(record.number());
    result.heightOut = static_cast<int>(record.number());
    result.trials = static_cast<int>(record.number());
    milliseconds = static_cast<double>(record.number()) / 1000;
    Thumbnail& t = result.thumbnail;
    t.width = static_cast<int>(record.number());
    t.height = static_cast<int>(record.number());
    // The pixel data must be three bytes per pixel: 160 by 120 needs exactly 57,600. An absent
    // thumbnail, sent with zero sizes, ends as an empty one, and the rest of the result is kept
    // either way.
    const std::string rgb = record.text();
    // Only a thumbnail whose bytes fit its size is taken.
    if (t.width > 0 && t.height > 0 && t.width <= 4096 && t.height <= 4096 &&
        rgb.size() == std::size_t(t.width) * std::size_t(t.height) * 3)
        t.rgb.assign(rgb.begin(), rgb.end());
    else
        t = Thumbnail{};
    return result;
}

Problem ReadProblem(Record& record) {
    // The kind is read inside the initializer, ahead of the other fields, matching its first place
    // in ProblemRecord.
    Problem p{static_cast<ProblemKind>(record.number()), {}, {}};
    p.path = record.text();
    p.text = record.text();
    p.error = static_cast<int>(record.number());
    p.destination = record.text();
    return p;
}

} // namespace pixtrimmo
