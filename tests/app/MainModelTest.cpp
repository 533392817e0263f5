/*
 * Settings are written straight into a model's fields, then EdgeRequest or SizeRequest combines
 * them with the limit passed in, giving a request bounded by edge lengths or by kilobytes. The
 * chosen pixel preset is state the model keeps between calls, while the parsers for typed sizes
 * are static and need no model.
 */
#include <gtest/gtest.h>

#include "app/MainModel.h"

namespace pixtrimmo {

// The model alone: the controls' values in, the run request out.
TEST(MainModel, EdgeRequestFromTheControls) {
    // A limit that the kind does not cover must stay 0: Width with 800 gives 800 by 0, while Both
    // puts 1024 into each edge.
    const struct {
        EdgeKind kind;
        int length;
        std::uint32_t width, height;
    } cases[] = {
        {EdgeKind::Width, 800, 800, 0},
        {EdgeKind::Height, 500, 0, 500},
        {EdgeKind::Both, 1024, 1024, 1024},
    };
    // A fresh model per case keeps the previous case's LastRequest from satisfying the check at
    // the end.
    for (const auto& c : cases) {
        MainModel model;
        model.SourcePath = "/srv/fotos/";
        model.StampText = "(c) Anna";
        model.Overwrite = true;
        const RunRequest r = model.EdgeRequest(c.kind, c.length);
        SCOPED_TRACE(c.length);
        EXPECT_EQ(r.mode, RunMode::EdgeLimits);
        EXPECT_EQ(r.maxWidth, c.width);
        EXPECT_EQ(r.maxHeight, c.height);
        EXPECT_EQ(r.targetKB, 0u);
        EXPECT_EQ(r.source, "/srv/fotos/");
        EXPECT_TRUE(r.destination.empty());
        EXPECT_EQ(r.stampText, "(c) Anna");
        EXPECT_EQ(r.stampPosition, 3);
        EXPECT_TRUE(r.overwrite);
        EXPECT_FALSE(r.silent);
        EXPECT_EQ(model.LastRequest().maxWidth, c.width);
    }
}

TEST(MainModel, SizeRequestCarriesTheStoredPictureOptions) {
    MainModel model;
    model.SourcePath = "/a/";
    model.PictureSettings.Quality = 88;
    model.PictureSettings.NoEnlarge = true;
    model.PictureSettings.StripGps = true;
    model.PictureSettings.Update = true;
    model.PictureSettings.ScaleFilter = "Box";
    model.PictureSettings.ToSrgb = true;
    const RunRequest r = model.SizeRequest(300);
    EXPECT_EQ(r.mode, RunMode::TargetKB);
    EXPECT_EQ(r.targetKB, 300u);
    EXPECT_EQ(r.maxWidth, 0u);
    EXPECT_EQ(r.quality, 88);
    EXPECT_TRUE(r.noEnlarge);
    // The arguments follow the order Strip, StripGps, so this expects the result for removing GPS
    // data alone.
    EXPECT_EQ(r.metadata, MetadataKeptFor(false, true));
    EXPECT_TRUE(r.update);
    EXPECT_EQ(r.scaleFilter, ScaleFilter::Box);
    EXPECT_TRUE(r.toSrgb);
    EXPECT_FALSE(r.overwrite);
    EXPECT_TRUE(r.stampText.empty());

    // Unset options: the request's own defaults; Strip wins over StripGps.
    MainModel plain;
    plain.PictureSettings.Strip = true;
    plain.PictureSettings.StripGps = false;
    const RunRequest d = plain.SizeRequest(50);
    // Compared with a fresh request rather than a number, so changing the default quality does not
    // break this test.
    EXPECT_EQ(d.quality, RunRequest{}.quality);
    EXPECT_FALSE(d.noEnlarge);
    EXPECT_FALSE(d.update);
    EXPECT_FALSE(d.toSrgb);
    EXPECT_EQ(d.metadata, MetadataKeptFor(true, false));
    EXPECT_EQ(d.scaleFilter, ScaleFilter::Lanczos3);
}

TEST(MainModel, PresetsAndFreeValues) {
    MainModel model;
    const std::pair<int, int> presets[] = {{0, 1920}, {1, 1024}, {2, 800}, {3, 0},
                                           {4, 640},  {5, 400},  {6, 160}, {7, 64}};
    // One model takes all indexes in turn, so from the second on an ignored index would show up as
    // the previous length.
    for (const auto& [index, length] : presets) {
        model.ChoosePixelPreset(index);
        EXPECT_EQ(model.PixelPreset, length) << index;
    }
    model.ChoosePixelPreset(4);
    model.ChoosePixelPreset(-1); // no entry chosen: the preset stays
    model.ChoosePixelPreset(8);
    EXPECT_EQ(model.PixelPreset, 640);

    // Numbers are clamped, edges to 32 through 1920 and kilobytes to 5 through 2048, so "2"
    // becomes 32 or 5. Surrounding blanks are accepted, but "12x" yields no value rather than 12.
    const struct {
        const char* text;
        std::optional<int> edge, kb;
    } free[] = {
        {"10", 32, 10},  {"5000", 1920, 2048}, {" 720 ", 720, 720}, {"2", 32, 5},
        {"abc", {}, {}}, {"", {}, {}},         {"12x", {}, {}},     {"-4", 32, 5},
    };
    for (const auto& c : free) {
        EXPECT_EQ(MainModel::FreeEdgeLength(c.text), c.edge) << c.text;
        EXPECT_EQ(MainModel::FreeTargetKB(c.text), c.kb) << c.text;
    }
}

} // namespace pixtrimmo
