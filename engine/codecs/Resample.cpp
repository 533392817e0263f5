#include "engine/codecs/Resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include <vector>

namespace pixtrimmo {

namespace {

constexpr int WeightBits = 14;
constexpr int One = 1 << WeightBits;
constexpr double Lobes = 3.0;

double Lanczos3(double x) {
    x = std::fabs(x);
    if (x < 1e-9)
        return 1.0;
    if (x >= Lobes)
        return 0.0;
    const double px = std::numbers::pi * x;
    return Lobes * std::sin(px) * std::sin(px / Lobes) / (px * px);
}

/// The filter of one direction: for each output index its first source
/// index, its number of taps and its weights (in 1/One, summing to One).
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<std::int16_t> weights; // `stride` per output index
    int stride = 0;
};

Taps MakeTaps(int in, int out) {
    const double scale = static_cast<double>(in) / out;
    const double stretch = std::max(scale, 1.0);
    const double support = Lobes * stretch;
    Taps t;
    t.stride = static_cast<int>(std::ceil(support)) * 2 + 1;
    t.first.resize(static_cast<std::size_t>(out));
    t.count.resize(static_cast<std::size_t>(out));
    t.weights.assign(static_cast<std::size_t>(out) * t.stride, 0);
    std::vector<double> w(static_cast<std::size_t>(t.stride));
    for (int x = 0; x < out; ++x) {
        const double centre = (x + 0.5) * scale;
        const int lo = std::max(static_cast<int>(std::floor(centre - support + 0.5)), 0);
        const int hi = std::min(static_cast<int>(std::floor(centre + support + 0.5)), in);
        const int n = std::min(hi - lo, t.stride);
        double sum = 0;
        for (int k = 0; k < n; ++k) {
            w[static_cast<std::size_t>(k)] = Lanczos3((lo + k + 0.5 - centre) / stretch);
            sum += w[static_cast<std::size_t>(k)];
        }
        std::int16_t* fixed = &t.weights[static_cast<std::size_t>(x) * t.stride];
        int total = 0;
        int largest = 0;
        for (int k = 0; k < n; ++k) {
            fixed[k] =
                static_cast<std::int16_t>(std::lround(w[static_cast<std::size_t>(k)] / sum * One));
            total += fixed[k];
            if (fixed[k] > fixed[largest])
                largest = k;
        }
        fixed[largest] = static_cast<std::int16_t>(fixed[largest] + One - total); // sums to One
        t.first[static_cast<std::size_t>(x)] = lo;
        t.count[static_cast<std::size_t>(x)] = n;
    }
    return t;
}

/// Down the columns: every output row from the source rows its taps name.
/// Rows are taken in chunks, so that their sums stay in the first-level cache.
__attribute__((target_clones("avx2", "default"))) void
Vertical(const PixelPlane& in, const PixelPlane& out, const Taps& taps) {
    constexpr std::size_t Chunk = 512;
    const std::size_t bytes = static_cast<std::size_t>(in.width) * in.channels;
    alignas(64) int sum[Chunk];
    for (int y = 0; y < out.height; ++y) {
        const std::int16_t* w = &taps.weights[static_cast<std::size_t>(y) * taps.stride];
        const int first = taps.first[static_cast<std::size_t>(y)];
        const int count = taps.count[static_cast<std::size_t>(y)];
        std::uint8_t* target = out.data + static_cast<std::size_t>(y) * out.stride;
        for (std::size_t start = 0; start < bytes; start += Chunk) {
            const std::size_t n = std::min(Chunk, bytes - start);
            for (std::size_t i = 0; i < n; ++i)
                sum[i] = One / 2;
            for (int k = 0; k < count; ++k) {
                const std::uint8_t* row =
                    in.data + static_cast<std::size_t>(first + k) * in.stride + start;
                const int weight = w[k];
                for (std::size_t i = 0; i < n; ++i)
                    sum[i] += weight * row[i];
            }
            for (std::size_t i = 0; i < n; ++i)
                target[start + i] =
                    static_cast<std::uint8_t>(std::clamp(sum[i] >> WeightBits, 0, 255));
        }
    }
}

/// Swaps rows and columns, pixel by pixel, in tiles that stay in the cache.
template <int Channels> void Transpose(const PixelPlane& in, const PixelPlane& out) {
    constexpr int Tile = 32;
    for (int y0 = 0; y0 < in.height; y0 += Tile)
        for (int x0 = 0; x0 < in.width; x0 += Tile)
            for (int y = y0; y < std::min(y0 + Tile, in.height); ++y) {
                const std::uint8_t* from = in.data + static_cast<std::size_t>(y) * in.stride;
                for (int x = x0; x < std::min(x0 + Tile, in.width); ++x)
                    std::memcpy(out.data + static_cast<std::size_t>(x) * out.stride +
                                    static_cast<std::size_t>(y) * Channels,
                                from + static_cast<std::size_t>(x) * Channels, Channels);
            }
}

void TransposeFor(const PixelPlane& in, const PixelPlane& out) {
    switch (in.channels) {
    case 1:
        return Transpose<1>(in, out);
    case 2:
        return Transpose<2>(in, out);
    case 3:
        return Transpose<3>(in, out);
    default:
        return Transpose<4>(in, out);
    }
}

/// A plane of `width` x `height` pixels held by `storage`.
PixelPlane Plane(std::vector<std::uint8_t>& storage, int width, int height, int channels) {
    const std::size_t stride = static_cast<std::size_t>(width) * channels;
    storage.resize(stride * static_cast<std::size_t>(height));
    return {storage.data(), width, height, channels, stride};
}

/// Along the rows: the rows become columns, are filtered down the columns,
/// and turned back.
void Horizontal(const PixelPlane& in, const PixelPlane& out) {
    std::vector<std::uint8_t> turnedStorage;
    std::vector<std::uint8_t> filteredStorage;
    const PixelPlane turned = Plane(turnedStorage, in.height, in.width, in.channels);
    TransposeFor(in, turned);
    const PixelPlane filtered = Plane(filteredStorage, in.height, out.width, in.channels);
    Vertical(turned, filtered, MakeTaps(in.width, out.width));
    turnedStorage = {};
    TransposeFor(filtered, out);
}

void CopyRows(const PixelPlane& in, const PixelPlane& out) {
    const std::size_t bytes = static_cast<std::size_t>(in.width) * in.channels;
    for (int y = 0; y < in.height; ++y)
        std::memcpy(out.data + static_cast<std::size_t>(y) * out.stride,
                    in.data + static_cast<std::size_t>(y) * in.stride, bytes);
}

} // namespace

bool ResampleLanczos3(const PixelPlane& source, const PixelPlane& target) {
    if (source.channels != target.channels || source.channels < 1 || source.channels > 4 ||
        source.width < 1 || source.height < 1 || target.width < 1 || target.height < 1 ||
        !source.data || !target.data)
        return false;
    try {
        // The columns first: the rows pass then runs on the fewer rows.
        std::vector<std::uint8_t> between;
        PixelPlane middle = source;
        if (target.height != source.height) {
            middle.height = target.height;
            middle.stride = static_cast<std::size_t>(source.width) * source.channels;
            between.resize(middle.stride * static_cast<std::size_t>(middle.height));
            middle.data = between.data();
            Vertical(source, middle, MakeTaps(source.height, target.height));
        }
        if (target.width != source.width)
            Horizontal(middle, target);
        else
            CopyRows(middle, target);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool HalvePlane(const PixelPlane& source, const PixelPlane& target) {
    if (source.channels != target.channels || target.width != source.width / 2 ||
        target.height != source.height / 2 || target.width < 1 || target.height < 1)
        return false;
    const int c = source.channels;
    for (int y = 0; y < target.height; ++y) {
        const std::uint8_t* a = source.data + static_cast<std::size_t>(2 * y) * source.stride;
        const std::uint8_t* b = a + source.stride;
        std::uint8_t* out = target.data + static_cast<std::size_t>(y) * target.stride;
        for (int x = 0; x < target.width; ++x, a += 2 * c, b += 2 * c, out += c)
            for (int i = 0; i < c; ++i)
                out[i] = static_cast<std::uint8_t>((a[i] + a[i + c] + b[i] + b[i + c] + 2) >> 2);
    }
    return true;
}

} // namespace pixtrimmo
