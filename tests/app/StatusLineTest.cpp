#include <gtest/gtest.h>

#include "app/StatusLine.h"
#include "settings/Captions.h"

namespace pixtrimmo {

// The status bar's texts: German exactly as the program has always written
// them, the other languages from their captions.
TEST(StatusLine, InTheWindowsLanguage) {
    const Captions& german = DefaultCaptions();
    const Captions& english = *BuiltInCaptions("English");
    using K = StatusLine::Kind;
    const struct {
        StatusLine line;
        std::string german, english;
    } cases[] = {
        {{K::Initial}, "Letzte Aktion = ", "Last Action = "},
        {{K::FolderChosen}, "Letzte Aktion = Verzeichnis gewählt", "Last Action = Folder selected"},
        {{K::Renamed, 12},
         "Letzte Aktion =  Umbenennen von 12 Dateien",
         "Last Action =  renamed 12 files"},
        {{K::Run, 0, {StatusKind::AllResized, RunMode::EdgeLimits, "/a b/"}},
         "Letzte Aktion = Größenänderung aller Dateien im Verzeichnis /a b/",
         "Last Action = resized all files in the folder /a b/"},
        {{K::Run, 0, {StatusKind::AllResized, RunMode::TargetKB, "/x/"}},
         "Letze Aktion = Größenänderung aller Dateien im Verzeichnis /x/",
         "Last Action = resized all files in the folder /x/"},
        {{K::Run, 0, {StatusKind::Cancelled, RunMode::TargetKB}},
         "Letze Aktion = Prozess abgebrochen",
         "Last Action = process cancelled"},
        {{K::Run, 0, {StatusKind::FileName, RunMode::EdgeLimits, "IMG_0001.JPG"}},
         "IMG_0001.JPG",
         "IMG_0001.JPG"},
        {{K::Run, 0, {StatusKind::Trial, RunMode::TargetKB, "a.jpg", 2, 10, 20}},
         "a.jpg  No 2 - test Size:  10 x 20",
         "a.jpg  No 2 - test Size:  10 x 20"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StatusCaption(c.line, german), c.german);
        EXPECT_EQ(StatusCaption(c.line, english), c.english);
    }
}

} // namespace pixtrimmo
