/*
 * Edits XMP packets as text and prepares the APP1 segments that carry them. CarriedXmpSegments
 * edits the main packet first, then joins the extended parts, edits the joined text and cuts it
 * anew if that changed anything. A PacketEditor makes one pass over a packet, copying to its
 * output whatever no change concerns. The digest ties both packets together: once the extended
 * text changes, the main packet has to name the new digest before it is put into its segment.
 */
#include "engine/metadata/XmpPacket.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>

#include <QCryptographicHash>

namespace pixtrimmo {

namespace {

constexpr std::string_view kTiffNamespace = "http://ns.adobe.com/tiff/1.0/";
constexpr std::string_view kExifNamespace = "http://ns.adobe.com/exif/1.0/";
constexpr std::size_t kGuidSize = 32; // MD5 digest of the extended packet in hex
// The identifier with its zero byte (35), the digest (32), then the packet's full length and this
// part's offset at four bytes each: 75 bytes ahead of the part's text.
constexpr std::size_t kExtensionHeader = sizeof kXmpExtensionId + kGuidSize + 8;

/// What an edit does to one property.
struct Action {
    enum Kind { Keep, Set, Drop } kind = Keep;
    // The text to write in place of the old value; filled for Set alone.
    std::string value;
};

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsNameEnd(char c) {
    return IsSpace(c) || c == '/' || c == '>' || c == '=';
}

/// The prefixes the packet binds to a namespace; the usual one besides.
std::set<std::string, std::less<>> PrefixesOf(std::string_view text, std::string_view uri,
                                              const char* usual) {
    std::set<std::string, std::less<>> prefixes = {usual};
    for (std::size_t p = text.find("xmlns:"); p != std::string_view::npos;
         p = text.find("xmlns:", p + 6)) {
        const std::size_t nameStart = p + 6;
        std::size_t nameEnd = nameStart;
        while (nameEnd < text.size() && !IsNameEnd(text[nameEnd]))
            ++nameEnd;
        std::size_t q = nameEnd;
        while (q < text.size() && (IsSpace(text[q]) || text[q] == '='))
            ++q;
        // Here q should stand on the opening quote. A match of "xmlns:" with no quoted value
        // behind it is not a binding, and the search goes on.
        if (q >= text.size() || (text[q] != '"' && text[q] != '\''))
            continue;
        const std::size_t close = text.find(text[q], q + 1);
        if (close != std::string_view::npos && text.substr(q + 1, close - q - 1) == uri)
            prefixes.insert(std::string(text.substr(nameStart, nameEnd - nameStart)));
    }
    return prefixes;
}

// Holds the packet, the changes asked for and the output built so far. The prefixes are collected
// in the constructor, ahead of the pass, because actionFor needs them from the first tag on. Text
// and changes are referred to, not copied, so both must outlive the editor.
class PacketEditor {
public:
    PacketEditor(std::string_view text, const XmpChanges& changes)
        : text_(text), changes_(changes), tiff_(PrefixesOf(text, kTiffNamespace, "tiff")),
          exif_(PrefixesOf(text, kExifNamespace, "exif")) {}

    // Copies plain text up to the next '<' and leaves the markup to markup(), which returns a
    // position beyond that '<', so the loop advances. The output is moved out at the end, so an
    // editor serves for one run.
    std::string run() {
        std::size_t p = 0;
        while (p < text_.size()) {
            const std::size_t lt = text_.find('<', p);
            if (lt == std::string_view::npos)
                break;
            out_.append(text_.substr(p, lt - p));
            p = markup(lt);
        }
        if (p < text_.size())
            out_.append(text_.substr(p));
        return std::move(out_);
    }

private:
    /// Copies or edits the markup that starts at `lt`; returns where the text goes on.
    std::size_t markup(std::size_t lt) {
        const std::string_view rest = text_.substr(lt);
        // Comments and processing instructions may hold a '>' of their own and end at their full
        // closing mark. A start tag may hold one inside a quoted value, which is why TagEnd looks
        // for its end.
        const char* close = rest.starts_with("<!--") ? "-->" : rest.starts_with("<?") ? "?>" : ">";
        const std::size_t gt =
            rest.starts_with("<!") || rest.starts_with("<?") || rest.starts_with("</")
                ? text_.find(close, lt)
                : TagEnd(lt);
        // Markup that is not closed is copied as it stands to the end of the text, which also ends
        // the pass.
        if (gt == std::string_view::npos)
            return Copy(lt, text_.size());
        const std::size_t after = gt + std::strlen(close);
        if (rest.starts_with("<!") || rest.starts_with("<?") || rest.starts_with("</"))
            return Copy(lt, after);

        std::size_t nameEnd = lt + 1;
        while (nameEnd < text_.size() && !IsNameEnd(text_[nameEnd]))
            ++nameEnd;
        const std::string_view name = text_.substr(lt + 1, nameEnd - lt - 1);
        const bool empty = text_[gt - 1] == '/';
        const Action action = actionFor(name);
        if (action.kind == Action::Drop) {
            if (empty)
                return Dropped(after);
            const std::size_t end = text_.find("</" + std::string(name), after);
            const std::size_t endGt = end == std::string_view::npos ? end : text_.find('>', end);
            return endGt == std::string_view::npos ? Copy(lt, text_.size()) : Dropped(endGt + 1);
        }
        // The tag's own attributes are edited even when the element is kept, since properties can
        // stand as attributes of an enclosing element. The closing '>' is copied separately, as
        // attributes() stops ahead of it.
        attributes(lt, nameEnd, gt);
        out_.append(text_.substr(gt, after - gt));
        if (action.kind != Action::Set || empty)
            return after;
        // <tiff:ImageWidth>4000</tiff:ImageWidth>: the number between the tags.
        const std::size_t end = text_.find("</", after);
        // Only a plain number is replaced. If child markup or other text follows the tag, the
        // element stays and the pass goes on right behind the start tag, so nested tags are still
        // looked at.
        if (end == std::string_view::npos || !IsNumber(text_.substr(after, end - after)))
            return after;
        out_.append(action.value);
        // The pass resumes at the end tag, which skips the old number and copies the end tag like
        // other markup.
        return end;
    }

    /// The start tag's attributes from `from` to its end at `gt`, edited.
    void attributes(std::size_t lt, std::size_t from, std::size_t gt) {
        out_.append(text_.substr(lt, from - lt));
        std::size_t p = from;
        while (p < gt) {
            std::size_t nameStart = p;
            while (nameStart < gt && IsSpace(text_[nameStart]))
                ++nameStart;
            std::size_t nameEnd = nameStart;
            while (nameEnd < gt && !IsNameEnd(text_[nameEnd]))
                ++nameEnd;
            std::size_t q = nameEnd;
            while (q < gt && (IsSpace(text_[q]) || text_[q] == '='))
                ++q;
            // No further name="value" pair: the rest goes out unchanged. This is also how the '/'
            // of an empty element and blanks ahead of the '>' are kept.
            if (nameEnd == nameStart || q >= gt || (text_[q] != '"' && text_[q] != '\'')) {
                out_.append(text_.substr(p, gt - p));
                return;
            }
            const std::size_t valueEnd = text_.find(text_[q], q + 1);
            const Action action = actionFor(text_.substr(nameStart, nameEnd - nameStart));
            // With Set, tiff:Orientation="6" becomes tiff:Orientation="1" in the same kind of
            // quotes; a value that is not a number is copied by the branch below. A dropped
            // attribute writes nothing, and as p still stands ahead of its leading blanks, these
            // go too.
            if (action.kind == Action::Set && IsNumber(text_.substr(q + 1, valueEnd - q - 1))) {
                out_.append(text_.substr(p, q + 1 - p));
                out_.append(action.value);
                out_.append(1, text_[q]);
            } else if (action.kind != Action::Drop) {
                out_.append(text_.substr(p, valueEnd + 1 - p));
            }
            p = valueEnd + 1;
        }
    }

    // Serves element and attribute names alike. The prefix must be one bound to the namespace and
    // the local name must match in full, except that "GPS" matches as a beginning:
    // exif:GPSLatitude and exif:GPSAltitude both go. A name without a colon is kept.
    Action actionFor(std::string_view name) const {
        const std::size_t colon = name.find(':');
        if (colon == std::string_view::npos)
            return {};
        const std::string_view prefix = name.substr(0, colon);
        const std::string_view local = name.substr(colon + 1);
        auto set = [](int value) { return Action{Action::Set, std::to_string(value)}; };
        const std::optional<PictureSize>& size = changes_.size;
        if (tiff_.contains(prefix)) {
            if (size && local == "ImageWidth")
                return set(size->width);
            if (size && local == "ImageLength")
                return set(size->height);
            if (changes_.orientationNormal && local == "Orientation")
                return set(1);
        }
        if (exif_.contains(prefix)) {
            if (size && local == "PixelXDimension")
                return set(size->width);
            if (size && local == "PixelYDimension")
                return set(size->height);
            if (changes_.withoutGps && local.starts_with("GPS"))
                return {Action::Drop, {}};
        }
        return {};
    }

    /// Where the start tag at `lt` ends (its '>'), quotes respected.
    std::size_t TagEnd(std::size_t lt) const {
        // The quote character now open, or 0 outside a value. Only the same character closes it,
        // so an apostrophe within double quotes counts as text.
        char quote = 0;
        for (std::size_t p = lt + 1; p < text_.size(); ++p) {
            const char c = text_[p];
            if (quote != 0 && c == quote)
                quote = 0;
            else if (quote == 0 && (c == '"' || c == '\''))
                quote = c;
            else if (quote == 0 && c == '>')
                return p;
        }
        return std::string_view::npos;
    }

    static bool IsNumber(std::string_view s) {
        while (!s.empty() && IsSpace(s.front()))
            s.remove_prefix(1);
        while (!s.empty() && IsSpace(s.back()))
            s.remove_suffix(1);
        // Digits alone count, so "4000" passes, while "-1", "40.5" and an empty value do not. The
        // cast is needed because isdigit is undefined for negative char values.
        return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        });
    }

    std::size_t Copy(std::size_t from, std::size_t to) {
        out_.append(text_.substr(from, to - from));
        return to;
    }

    /// A dropped element takes the indent of its line along.
    std::size_t Dropped(std::size_t after) {
        std::size_t keep = out_.size();
        while (keep > 0 && (out_[keep - 1] == ' ' || out_[keep - 1] == '\t'))
            --keep;
        // Takes back the indent and the line break before it from the output; the line break after
        // the element then ends the previous line, and no blank line remains. If other text
        // precedes the element on its line, the blanks stay.
        if (keep > 0 && out_[keep - 1] == '\n') {
            out_.resize(keep - 1);
            if (!out_.empty() && out_.back() == '\r')
                out_.pop_back();
        }
        return after;
    }

    std::string_view text_;
    const XmpChanges& changes_;
    std::set<std::string, std::less<>> tiff_;
    std::set<std::string, std::less<>> exif_;
    std::string out_;
};

bool StartsWithId(const ByteVector& data, const char* id) {
    // The zero byte is compared too, so a longer identifier with the same beginning does not
    // match.
    const std::size_t n = std::strlen(id) + 1;
    return data.size() >= n && std::memcmp(data.data(), id, n) == 0;
}

std::uint32_t BigEndian32(const std::uint8_t* p) {
    // Widened before the shift, as a byte of 128 or more shifted by 24 would not fit an int.
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           p[3];
}

/// The extended packet put together from its parts; nullopt when the parts
/// do not make one whole packet under one digest.
std::optional<std::pair<std::string, std::string>>
ExtendedPacket(const std::vector<ByteVector>& parts) {
    std::string guid;
    std::string packet;
    // One flag for each byte of the packet, so parts may come in any order and a gap still shows
    // at the end.
    std::vector<bool> filled;
    for (const ByteVector& part : parts) {
        if (part.size() < kExtensionHeader || !StartsWithId(part, kXmpExtensionId))
            return std::nullopt;
        const auto* at = part.data() + sizeof kXmpExtensionId;
        const std::string partGuid(at, at + kGuidSize);
        const std::uint32_t length = BigEndian32(at + kGuidSize);
        const std::uint32_t offset = BigEndian32(at + kGuidSize + 4);
        const std::size_t size = part.size() - kExtensionHeader;
        // The first part sets the digest and the full length that the others must repeat.
        if (guid.empty()) {
            guid = partGuid;
            packet.assign(length, '\0');
            filled.assign(length, false);
        }
        // The offset is tested before the subtraction, which would otherwise wrap around.
        if (partGuid != guid || length != packet.size() || offset > length ||
            size > length - offset)
            return std::nullopt;
        std::copy_n(part.data() + kExtensionHeader, size, packet.begin() + offset);
        std::fill_n(filled.begin() + offset, size, true);
    }
    if (guid.empty() || std::find(filled.begin(), filled.end(), false) != filled.end())
        return std::nullopt;
    return std::make_pair(guid, packet);
}

/// The parts of an extended packet under its digest.
std::vector<ByteVector> ExtendedParts(const std::string& guid, const std::string& packet) {
    // 65533 - 75 = 65458 bytes of text fit into one part. A packet of 100000 bytes gives two
    // parts: 65458 bytes at offset 0 and 34542 at offset 65458.
    constexpr std::size_t chunk = kMaxSegmentData - kExtensionHeader;
    std::vector<ByteVector> parts;
    for (std::size_t offset = 0; offset < packet.size(); offset += chunk) {
        ByteVector part(kXmpExtensionId, kXmpExtensionId + sizeof kXmpExtensionId);
        part.insert(part.end(), guid.begin(), guid.end());
        for (const std::uint32_t n : {std::uint32_t(packet.size()), std::uint32_t(offset)})
            part.insert(part.end(), {std::uint8_t(n >> 24), std::uint8_t(n >> 16),
                                     std::uint8_t(n >> 8), std::uint8_t(n)});
        const std::size_t size = std::min(chunk, packet.size() - offset);
        part.insert(part.end(), packet.begin() + std::ptrdiff_t(offset),
                    packet.begin() + std::ptrdiff_t(offset + size));
        parts.push_back(std::move(part));
    }
    return parts;
}

} // namespace

std::string EditXmpPacket(std::string_view packet, const XmpChanges& changes) {
    return PacketEditor(packet, changes).run();
}

std::vector<ByteVector> CarriedXmpSegments(const ByteVector& source,
                                           const std::vector<ByteVector>& sourceParts,
                                           const XmpChanges& changes) {
    if (!StartsWithId(source, kXmpId))
        return {};
    const std::size_t header = sizeof kXmpId;
    std::string main =
        EditXmpPacket(std::string_view(reinterpret_cast<const char*>(source.data()) + header,
                                       source.size() - header),
                      changes);
    // Parts that do not make a whole packet, or that the edit leaves alone, go out unchanged under
    // their old digest.
    std::vector<ByteVector> extended = sourceParts;
    if (const auto whole = ExtendedPacket(sourceParts)) {
        const auto& [guid, packet] = *whole;
        const std::string edited = EditXmpPacket(packet, changes);
        if (edited != packet) {
            const std::string digest =
                QCryptographicHash::hash(QByteArray::fromStdString(edited), QCryptographicHash::Md5)
                    .toHex()
                    .toUpper()
                    .toStdString();
            // Old and new digest both have 32 characters, so the replacement keeps the main
            // packet's length, and the search resumes right behind it.
            for (std::size_t p = main.find(guid); p != std::string::npos;
                 p = main.find(guid, p + digest.size()))
                main.replace(p, guid.size(), digest);
            extended = ExtendedParts(digest, edited);
        }
    }
    // The main packet can grow, say when a width of 800 becomes 1200. Without it the extended
    // parts would have nothing naming them, so they are left out too.
    if (header + main.size() > kMaxSegmentData)
        return {};
    // The main packet's segment comes first, with the source's identifier and zero byte copied
    // ahead of the edited text.
    std::vector<ByteVector> segments(1, ByteVector(header + main.size()));
    std::copy_n(source.begin(), header, segments.front().begin());
    std::copy(main.begin(), main.end(), segments.front().begin() + std::ptrdiff_t(header));
    segments.insert(segments.end(), extended.begin(), extended.end());
    return segments;
}

} // namespace pixtrimmo
