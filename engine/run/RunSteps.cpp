/*
 * Gives a conversion run its steps for one file: load the picture, stamp it, merge metadata into
 * the encoded bytes, create the folder and write the result. SourceInHand keeps one opened source
 * with its header, and its path-taking methods go through hold(), so size, pixels and JPEG
 * metadata can come from the same bytes. Loading checks the header's refusal and then the memory
 * budget before any pixel is decoded. Failures come back as reasons or go to the observer as
 * problems.
 */
#include "engine/run/RunSteps.h"

#include <cstring>
#include <exception>
#include <stdexcept>

#include <QImage>

#include "engine/metadata/ExifReader.h"
#include "platform/FileSystem.h"
#include "engine/codecs/JpegReader.h"
#include "engine/codecs/Picture.h"
#include "files/PathRules.h"
#include "engine/run/RunSafety.h"
#include "engine/codecs/SourceFile.h"
#include "engine/codecs/SourcePicture.h"
#include "platform/TemporaryFile.h"
#include "engine/run/TextStamp.h"

namespace pixtrimmo {

bool IsJpegExtension(const std::string& lowerExtension) {
    return lowerExtension == ".jpg" || lowerExtension == ".jpeg";
}

void SourceInHand::hold(const std::string& path) {
    // The same path is opened again when the file held is no longer current. A reference from
    // header() shows another source's data after a call with a different path.
    if (file_.path() != path || !file_.isCurrent()) {
        file_ = SourceFile::open(path);
        header_ = ReadSourceHeader(file_);
    }
}

bool SourceInHand::readCarriedMetadata(ExifReader& exif, const std::string& path) {
    const std::string ext = LowerExtension(path);
    if (IsJpegExtension(ext)) {
        // The bytes the picture came from, when they are still in hand.
        hold(path);
        const SourceFile& source = file_;
        // Content that doesn't begin with 0xFF, or is under two bytes, is left to the reader that
        // takes the path.
        const bool read =
            source.bytes().size() >= 2 && source.bytes()[0] == 0xFF
                ? exif.ReadSourceMetadataFromBytes(source.bytes().data(), source.bytes().size())
                : exif.ReadSourceMetadata(path);
        // A JPEG that was read but has no EXIF block still gives false.
        return read && exif.HasExifBlock();
    }
    // Phone pictures: their colour profile comes along also without EXIF.
    return (ext == ".heic" || ext == ".heif" || ext == ".hif" || ext == ".avif") &&
           exif.ReadSourceMetadata(path);
}

std::string SourceInHand::memoryRefusal(PictureSize inHand, std::uint64_t workBytes) const {
    if (budget_ == 0 || inHand.width <= 0 || inHand.height <= 0)
        return {};
    // Widened before multiplying, so that large sides can't overflow int. 4000 x 3000 pixels at 8
    // bytes need 96,000,000 bytes; a 64 MiB budget (67,108,864) refuses them when workBytes is 0.
    const std::uint64_t need = static_cast<std::uint64_t>(inHand.width) *
                                   static_cast<std::uint64_t>(inHand.height) * BytesPerPixelInHand +
                               workBytes;
    if (need <= budget_)
        return {};
    return "needs more than " + std::to_string(budget_ >> 20) + " MiB";
}

PictureSize SourceInHand::size(const std::string& path) {
    hold(path);
    return header_.refusal.empty() ? header_.size : PictureSize{};
}

const SourceHeader& SourceInHand::header(const std::string& path) {
    hold(path);
    return header_;
}

// File and header are reset together, so that no header outlives the file it was read from.
void SourceInHand::release() {
    file_ = SourceFile{};
    header_ = SourceHeader{};
}

LoadResult SourceInHand::load(Picture& picture, const std::string& path,
                              const std::function<PictureSize(int, int)>& needed, bool reduce,
                              bool toSrgb) {
    LoadResult result;
    // Emptied first: a refusal below returns without leaving the previous entry's pixels in the
    // picture.
    picture.release();
    hold(path);
    const SourceHeader& header = header_;
    result.reason = header.refusal;
    if (!result.reason.empty())
        return result;
    // `needed` is asked only once the header is accepted; a side of 0 or less in its answer means
    // full size.
    const PictureSize need = needed ? needed(header.size.width, header.size.height) : PictureSize{};
    const bool wanted = need.width > 0 && need.height > 0;
    // A JPEG is decoded at its DCT scale: a fraction of its pixels.
    const bool jpeg = file_.format() == SourceFormat::Jpeg;
    const int eighths = jpeg && wanted ? DctScaleEighths(header.size.width, header.size.height,
                                                         need, header.unevenChroma)
                                       : 8;
    // Rounds up, in 64 bits: a side of 1001 at 4 eighths gives (4004 + 7) / 8 = 501.
    const auto scaled = [eighths](int side) {
        return static_cast<int>((side * std::int64_t{eighths} + 7) / 8);
    };
    const PictureSize atScale{scaled(header.size.width), scaled(header.size.height)};
    const PictureSize reduceTo = reduce && wanted ? need : PictureSize{};
    // A picture reduced on the way is held at its reduced size only.
    const bool reducing = header.rowByRow && ReducesTo(atScale, reduceTo);
    // Must come before DecodeSource, which allocates what is being budgeted here.
    result.reason =
        memoryRefusal(reducing ? reduceTo : atScale, DecodeWorkBytes(header, atScale, reduceTo));
    if (!result.reason.empty())
        return result;
    try {
        const DecodeOutcome decoded = DecodeSource(file_, picture, eighths, reduceTo, toSrgb);
        result.loaded = decoded.ok && picture.isValid();
        result.reason = decoded.reason;
        result.incomplete = decoded.incomplete;
    } catch (const std::exception& e) {
        // `loaded` stays false, and a half-decoded picture is dropped.
        result.raised = true;
        result.reason = e.what();
        picture.release();
    }
    // A JPEG may be decoded smaller and a picture reduced on the way; the
    // other decoders tell the size they found.
    if (jpeg || reduceTo.width > 0) {
        // The header's size, since the picture may hold fewer pixels than the source.
        result.fullWidth = header.size.width;
        result.fullHeight = header.size.height;
    } else {
        result.fullWidth = picture.width();
        result.fullHeight = picture.height();
    }
    return result;
}

std::string ReadFailureReason(const LoadResult& loaded) {
    return ReadFailureReason(loaded.reason);
}

std::string ReadFailureReason(const std::string& reason) {
    return reason.empty() ? "no decoder could read it" : reason;
}

void StampPicture(Picture& picture, const std::string& text, std::uint8_t position) {
    if (text.empty() || !picture.isValid())
        return;
    // Drawn into the picture's own rows.
    QImage rows = picture.pixelView();
    // Without a view of its rows the picture is converted to colour and asked again; if that fails
    // too, it stays unstamped.
    if (rows.isNull() && picture.toColour())
        rows = picture.pixelView();
    if (!rows.isNull())
        DrawTextStamp(rows, text, position);
}

std::vector<std::uint8_t> WithSourceMetadata(const ExifReader& exif,
                                             const std::vector<std::uint8_t>& jpeg, int width,
                                             int height, MetadataKept kept) {
    // Nothing was encoded, so there is nothing to merge into.
    if (jpeg.empty())
        return jpeg;
    try {
        return exif.MergeWithMetadata(jpeg, width, height, true, kept);
    } catch (const std::exception&) {
        return jpeg; // best effort: the picture without its metadata
    }
}

Problem NotWrittenProblem(const std::string& path, int error) {
    // The number is kept beside its text, so that callers can tell errors apart without parsing
    // words.
    return {ProblemKind::NotWritten, path, std::strerror(error), error};
}

bool WriteDestination(const std::string& path, const std::vector<std::uint8_t>& bytes,
                      const std::optional<FileTime>& modified, RunObserver& observer) {
    const int error = WriteFileSafely(path, bytes, modified);
    if (error != 0)
        observer.problem(NotWrittenProblem(path, error));
    return error == 0;
}

int CreateDestinationFolder(const std::string& destination, RunObserver& observer) {
    const int error = CreateFolders(FolderPart(destination));
    // The problem names the destination file, not the folder that failed.
    if (error != 0)
        observer.problem(NotWrittenProblem(destination, error));
    return error;
}

} // namespace pixtrimmo
