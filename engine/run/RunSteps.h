#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/codecs/PictureSize.h"
#include "engine/codecs/SourceDecoder.h"
#include "engine/codecs/SourceFile.h"
#include "engine/run/RunTypes.h"
#include "platform/FileSystem.h"

namespace pixtrimmo {

class ExifReader;
class Picture;

// Per-file steps shared by the routines: load, stamp, metadata on the bytes,
// the one write of the destination.

/// True for the JPEG extensions whose metadata is carried over (".jpg", ".jpeg").
bool IsJpegExtension(const std::string& lowerExtension);

struct LoadResult {
    bool loaded = false;
    bool raised = false;    // the loader raised instead of reporting failure
    std::string reason;     // why not, where the decoder says
    std::string incomplete; // damaged: decoded, with what is missing filled
    int fullWidth = 0;      // the source's size (a JPEG may be decoded smaller)
    int fullHeight = 0;
};

/// The source of the entry in hand: opened and inspected once, for its size,
/// its pixels and its metadata, and let go when the entry ends.
class SourceInHand {
public:
    /// `memoryBudget`: the memory one decoded picture may take; 0 sets no limit.
    explicit SourceInHand(std::uint64_t memoryBudget = 0) : budget_(memoryBudget) {}

    /// The pixel size in the source's header, without its pixels; 0 x 0 when
    /// unknown or refused.
    PictureSize size(const std::string& path);
    /// The source's header, read once while the source is in hand.
    const SourceHeader& header(const std::string& path);
    /// Loads the picture after its header passed the pixel limit and the
    /// memory budget: JPEG streams at the smallest DCT scale that covers what
    /// `needed` answers (empty: full size), the other formats through their
    /// own libraries. `reduce`: a picture decoded row by row comes back at
    /// exactly the size `needed` answers, reduced with Lanczos-3 on the way.
    /// `toSrgb`: a picture with a colour profile comes converted to sRGB.
    LoadResult load(Picture& picture, const std::string& path,
                    const std::function<PictureSize(int, int)>& needed, bool reduce = false,
                    bool toSrgb = false);
    /// Reads the metadata the source carries over: a JPEG's when it has an
    /// EXIF block, a HEIF or AVIF picture's when it has any. False when there
    /// is none.
    bool readCarriedMetadata(ExifReader& exif, const std::string& path);
    /// The memory held per pixel of the picture in hand: the picture and
    /// what is made of it (the scaled picture, a file-size run's halvings
    /// and trials, the encoder's output).
    static constexpr std::uint64_t BytesPerPixelInHand = 8;
    /// "needs more than N MiB" when a picture of `inHand` pixels, and a
    /// decode that holds `workBytes` beside it, would pass the budget; empty
    /// when they fit.
    std::string memoryRefusal(PictureSize inHand, std::uint64_t workBytes) const;
    /// Lets go of the source.
    void release();

private:
    /// The source at `path`, opened and its header read unless in hand.
    void hold(const std::string& path);

    std::uint64_t budget_;
    SourceFile file_;
    SourceHeader header_;
};

/// The reason of a failed load for the run log.
std::string ReadFailureReason(const LoadResult& loaded);
/// The same from the decoder's reason alone (empty when it gave none).
std::string ReadFailureReason(const std::string& reason);

/// Draws the stamp into the picture (nothing without a text).
void StampPicture(Picture& picture, const std::string& text, std::uint8_t position);

/// The encoded picture merged with the source's metadata, as read last by
/// `exif`; the bytes as they were when that fails.
std::vector<std::uint8_t> WithSourceMetadata(const ExifReader& exif,
                                             const std::vector<std::uint8_t>& jpeg, int width,
                                             int height, MetadataKept kept = MetadataKept::All);

/// The problem of a file that could not be written, with the system's reason.
Problem NotWrittenProblem(const std::string& path, int error);

/// Writes the destination once: it appears only whole, with the source's
/// modification time (none: the time of writing) already on it. A failure
/// leaves the destination as it was and is told as the file's problem, with
/// the system's reason. True when written.
bool WriteDestination(const std::string& path, const std::vector<std::uint8_t>& bytes,
                      const std::optional<FileTime>& modified, RunObserver& observer);

/// Creates the destination's folder; a failure is told as the file's
/// problem. 0 when the folder is there, else the system's error number.
int CreateDestinationFolder(const std::string& destination, RunObserver& observer);

} // namespace pixtrimmo
