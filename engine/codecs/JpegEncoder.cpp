#include "engine/codecs/JpegEncoder.h"

#include <algorithm>
#include <new>
#include <vector>

#include "engine/codecs/JpegErrors.h"

#include <jerror.h>

namespace pixtrimmo {

namespace {

/// A destination that grows a buffer kept by the encoder.
struct BufferDestination {
    jpeg_destination_mgr pub;
    std::vector<std::uint8_t>* buffer;
    std::size_t size; // the bytes written, once the encode has finished
};

bool Grow(BufferDestination& d, std::size_t bytes) {
    try {
        d.buffer->resize(bytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

extern "C" void InitDestination(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<BufferDestination*>(cinfo->dest);
    const std::size_t bytes = std::max<std::size_t>(d->buffer->capacity(), 64 * 1024);
    if (!Grow(*d, bytes))
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    d->pub.next_output_byte = d->buffer->data();
    d->pub.free_in_buffer = d->buffer->size();
}

extern "C" boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<BufferDestination*>(cinfo->dest);
    const std::size_t used = d->buffer->size();
    if (!Grow(*d, used * 2))
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    d->pub.next_output_byte = d->buffer->data() + used;
    d->pub.free_in_buffer = d->buffer->size() - used;
    return TRUE;
}

extern "C" void TermDestination(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<BufferDestination*>(cinfo->dest);
    d->size = d->buffer->size() - d->pub.free_in_buffer;
}

/// What the tables of the compress object were made for.
struct Kind {
    int components;
    bool bgr;
    int quality;
    bool progressive;
    bool greyscale;
    bool operator==(const Kind&) const = default;
};

} // namespace

struct JpegEncoder::State {
    jpeg_compress_struct cinfo;
    JpegErrorManager err;
    BufferDestination destination;
    std::vector<std::uint8_t> buffer;
    std::optional<Kind> kind; // the tables in the compress object are for it
    JpegRowsIn rows;
    JpegEncodeSettings settings;
};

namespace {

void WriteMarkers(jpeg_compress_struct& c, std::span<const JpegMarker> markers,
                  bool beforeProfile) {
    for (const JpegMarker& m : markers)
        if (m.beforeProfile == beforeProfile)
            jpeg_write_marker(&c, m.code, m.data.data(), static_cast<unsigned>(m.data.size()));
}

// The libjpeg calls of one encode, under the shared error frame: no C++
// object with a destructor lives here.
void Compress(JpegEncoder::State& s) {
    jpeg_compress_struct& c = s.cinfo;
    const Kind kind{s.rows.components, s.rows.bgr, s.settings.quality, s.settings.progressive,
                    s.settings.greyscale};
    c.image_width = static_cast<JDIMENSION>(s.rows.width);
    c.image_height = static_cast<JDIMENSION>(s.rows.height);
    c.input_components = s.rows.components;
    c.in_color_space =
        s.rows.components == 1 ? JCS_GRAYSCALE : (s.rows.bgr ? JCS_EXT_BGR : JCS_RGB);
    // The tables of the last picture serve the next one of the same kind.
    if (!s.kind || !(*s.kind == kind)) {
        s.kind.reset();
        jpeg_set_defaults(&c);
        if (s.settings.greyscale)
            jpeg_set_colorspace(&c, JCS_GRAYSCALE);
        jpeg_set_quality(&c, std::clamp(s.settings.quality, 1, 100), TRUE);
        // Huffman tables made for the picture: the same pixels in fewer bytes.
        c.optimize_coding = TRUE;
        if (s.settings.progressive)
            jpeg_simple_progression(&c);
        s.kind = kind;
    }
    // A JFXX thumbnail belongs to JFIF 1.02.
    const auto& markers = s.settings.markers;
    c.JFIF_minor_version =
        std::any_of(markers.begin(), markers.end(), [](const JpegMarker& m) { return m.thumbnail; })
            ? 2
            : 1;
    c.density_unit = s.settings.dotsPerInch ? 1 : 0;
    c.X_density = static_cast<UINT16>(s.settings.dotsPerInch ? s.settings.dotsPerInch->first : 1);
    c.Y_density = static_cast<UINT16>(s.settings.dotsPerInch ? s.settings.dotsPerInch->second : 1);
    jpeg_start_compress(&c, TRUE);
    WriteMarkers(c, s.settings.markers, true);
    if (!s.settings.icc.empty())
        jpeg_write_icc_profile(&c, s.settings.icc.data(),
                               static_cast<unsigned>(s.settings.icc.size()));
    WriteMarkers(c, s.settings.markers, false);
    constexpr int Batch = 16;
    JSAMPROW rows[Batch];
    while (c.next_scanline < c.image_height) {
        const int first = static_cast<int>(c.next_scanline);
        const int n = std::min(Batch, s.rows.height - first);
        for (int i = 0; i < n; ++i)
            // libjpeg takes non-const rows but only reads them.
            rows[i] = const_cast<JSAMPROW>(s.rows.top + (first + i) * s.rows.stride);
        jpeg_write_scanlines(&c, rows, static_cast<JDIMENSION>(n));
    }
    jpeg_finish_compress(&c);
}

} // namespace

JpegEncoder::JpegEncoder() : state_(std::make_unique<State>()) {
    State& s = *state_;
    InstallJpegErrorManager(reinterpret_cast<jpeg_common_struct*>(&s.cinfo), s.err);
    // Creating the object only allocates; that it fails is left to the first encode.
    const bool created = GuardedJpegCall(s.err, [&s] { jpeg_create_compress(&s.cinfo); });
    if (!created) {
        state_.reset();
        return;
    }
    s.destination.pub.init_destination = InitDestination;
    s.destination.pub.empty_output_buffer = EmptyOutputBuffer;
    s.destination.pub.term_destination = TermDestination;
    s.destination.buffer = &s.buffer;
    s.destination.size = 0;
    s.cinfo.dest = &s.destination.pub;
}

JpegEncoder::~JpegEncoder() {
    if (state_)
        jpeg_destroy_compress(&state_->cinfo);
}

bool JpegEncoder::encode(const JpegRowsIn& rows, const JpegEncodeSettings& settings) {
    error_.clear();
    if (!state_) {
        error_ = "not enough memory for the JPEG encoder";
        return false;
    }
    if (!rows.top || rows.width < 1 || rows.height < 1 ||
        (rows.components != 1 && rows.components != 3)) {
        error_ = "no picture to encode";
        return false;
    }
    State& s = *state_;
    s.rows = rows;
    s.settings = settings;
    s.destination.size = 0;
    s.err.message[0] = '\0';
    if (GuardedJpegCall(s.err, [&s] { Compress(s); }))
        return true;
    error_ = s.err.message;
    // The object stays usable; its parameters are made afresh.
    jpeg_abort_compress(&s.cinfo);
    s.kind.reset();
    s.destination.size = 0;
    return false;
}

std::span<const std::uint8_t> JpegEncoder::bytes() const {
    if (!state_)
        return {};
    return {state_->buffer.data(), state_->destination.size};
}

} // namespace pixtrimmo
