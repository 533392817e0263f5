// WebP sources through libwebp: the first frame, its colour profile from the
// ICCP chunk.

#include <memory>
#include <vector>

#include <webp/decode.h>
#include <webp/demux.h>

#include "engine/codecs/SourceDecoder.h"

namespace pixtrimmo {

namespace {

std::string StatusText(VP8StatusCode status) {
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
        return NoMemoryText;
    case VP8_STATUS_INVALID_PARAM:
    case VP8_STATUS_BITSTREAM_ERROR:
        return "damaged WebP data";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        return "a WebP feature that is not supported";
    case VP8_STATUS_NOT_ENOUGH_DATA:
        return "the file ends before its picture";
    default:
        return "not a readable WebP file";
    }
}

// Lets the unique_ptr in DecodeWebp delete the demuxer on each return path, the early failures
// included.
struct DemuxFree {
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};

} // namespace

// Reads the size and alpha flag from the leading bytes without decoding pixels. An empty refusal
// means the picture can be decoded, which is what DecodeWebp tests before it goes on.
SourceHeader WebpHeader(std::span<const std::uint8_t> bytes) {
    SourceHeader header;
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
    if (status != VP8_STATUS_OK) {
        header.refusal = StatusText(status);
        return header;
    }
    header.size = {features.width, features.height};
    // Four or three channels of 8 bits each.
    header.bits = features.has_alpha ? 32 : 24;
    header.refusal = SizeRefusal(features.width, features.height);
    return header;
}

DecodeOutcome DecodeWebp(std::span<const std::uint8_t> bytes, const PixelSink& sink) {
    DecodeOutcome outcome;
    const SourceHeader header = WebpHeader(bytes);
    if (!header.refusal.empty()) {
        outcome.reason = header.refusal;
        return outcome;
    }
    // Only a view: the demuxer reads from the caller's bytes, which must stay in place until it is
    // deleted.
    WebPData data{bytes.data(), bytes.size()};
    const std::unique_ptr<WebPDemuxer, DemuxFree> demux(WebPDemux(&data));
    if (!demux) {
        outcome.reason = "not a readable WebP file";
        return outcome;
    }
    WebPChunkIterator chunk;
    // Chunk numbers count from 1. The iterator points into the file's bytes, so the profile is
    // copied out; a file without the chunk leaves icc empty.
    if (WebPDemuxGetChunk(demux.get(), "ICCP", 1, &chunk)) {
        outcome.icc.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    // An animation gives its first frame.
    WebPIterator frame;
    // Frames also count from 1; 0 would ask for the last one.
    if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) {
        outcome.reason = "not a readable WebP file";
        return outcome;
    }
    const bool alpha = frame.has_alpha != 0;
    WebPDecoderConfig config;
    // Resets the whole config, so it has to come before the output fields are set.
    WebPInitDecoderConfig(&config);
    config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
    const int channels = alpha ? 4 : 3;
    const int w = frame.width;
    const int h = frame.height;
    // Rows lie without padding: 10 RGB pixels take 30 bytes, 10 RGBA pixels 40.
    const std::size_t stride = std::size_t(w) * std::size_t(channels);
    std::vector<std::uint8_t> pixels(stride * std::size_t(h), MissingRowsGrey);
    // libwebp writes straight into the vector, and WebPFreeDecBuffer leaves that memory alone.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixels.data();
    config.output.u.RGBA.stride = static_cast<int>(stride);
    config.output.u.RGBA.size = pixels.size();
    // The fragment belongs to the frame iterator, so decoding precedes its release; the status is
    // tested only after both releases, so a failure leaks nothing.
    const VP8StatusCode status = WebPDecode(frame.fragment.bytes, frame.fragment.size, &config);
    WebPDemuxReleaseIterator(&frame);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
        outcome.reason = StatusText(status);
        return outcome;
    }
    // The sink gets a pointer into the local vector, valid only until this function returns.
    HandOver(sink, {w, h, channels, pixels.data(), stride}, outcome);
    return outcome;
}

} // namespace pixtrimmo
