/*
 * Renders a table of status lines through StatusCaption and compares the texts whole, once with
 * the default captions, which are the German ones, and once with the built-in English set. A row
 * holds the line to render and both expected texts, so a new kind of line needs one new row.
 * Nothing here needs a window or a running application.
 */
#include <gtest/gtest.h>

#include "app/StatusLine.h"
#include "settings/Captions.h"

namespace pixtrimmo {

// The status bar's texts: German exactly as the program has always written
// them, the other languages from their captions.
TEST(StatusLine, InTheWindowsLanguage) {
    const Captions& german = DefaultCaptions();
    // The result is dereferenced at once, so the name has to be that of a built-in set.
    const Captions& english = *BuiltInCaptions("English");
    using K = StatusLine::Kind;
    // The comparison is exact: Letzte and Letze both occur in the German texts, depending on the
    // row, and the renaming text has two spaces after the equals sign. Members left out at the end
    // of a row take their defaults, which is how the rows without a last number come to expect the
    // text for no file written.
    const struct {
        StatusLine line;
        std::string german, english;
    } cases[] = {
        {{K::Initial}, "Letzte Aktion = ", "Last Action = "},
        {{K::FolderChosen}, "Letzte Aktion = Verzeichnis gewählt", "Last Action = Folder selected"},
        {{K::Renamed, 12},
         "Letzte Aktion =  Umbenennen von 12 Dateien",
         "Last Action =  renamed 12 files"},
        {{K::Run, 0, {StatusKind::AllResized, RunMode::EdgeLimits, "/a b/", 0, 0, 0, 7}},
         "Letzte Aktion = Größenänderung aller Dateien im Verzeichnis /a b/  "
         "(geschriebene Dateien: 7)",
         "Last Action = resized all files in the folder /a b/  (files written: 7)"},
        {{K::Run, 0, {StatusKind::AllResized, RunMode::TargetKB, "/x/", 0, 0, 0, 1}},
         "Letze Aktion = Größenänderung aller Dateien im Verzeichnis /x/  "
         "(geschriebene Dateien: 1)",
         "Last Action = resized all files in the folder /x/  (files written: 1)"},
        // A run that wrote nothing says so.
        {{K::Run, 0, {StatusKind::AllResized, RunMode::EdgeLimits, "/x/"}},
         "Letzte Aktion = Größenänderung aller Dateien im Verzeichnis /x/  "
         "(keine Datei geschrieben)",
         "Last Action = resized all files in the folder /x/  (no file written)"},
        {{K::Run, 0, {StatusKind::Cancelled, RunMode::TargetKB}},
         "Letze Aktion = Prozess abgebrochen  (keine Datei geschrieben)",
         "Last Action = process cancelled  (no file written)"},
        {{K::Run, 0, {StatusKind::Cancelled, RunMode::EdgeLimits, {}, 0, 0, 0, 2}},
         "Letze Aktion = Prozess abgebrochen  (geschriebene Dateien: 2)",
         "Last Action = process cancelled  (files written: 2)"},
        {{K::Run, 0, {StatusKind::FileName, RunMode::EdgeLimits, "IMG_0001.JPG"}},
         "IMG_0001.JPG",
         "IMG_0001.JPG"},
        {{K::Run, 0, {StatusKind::Trial, RunMode::TargetKB, "a.jpg", 2, 10, 20}},
         "a.jpg  No 2 - test Size:  10 x 20",
         "a.jpg  No 2 - test Size:  10 x 20"},
    };
    // File name and trial rows expect the same text twice, as they hold no caption to translate.
    for (const auto& c : cases) {
        EXPECT_EQ(StatusCaption(c.line, german), c.german);
        EXPECT_EQ(StatusCaption(c.line, english), c.english);
    }
}

} // namespace pixtrimmo
