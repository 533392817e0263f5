#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pixtrimmo {

// Which entry of the language box the window starts with.

/// The built-in language for a locale, as its entry in the language box: the
/// first of LANGUAGE (its first item), LC_ALL, LC_MESSAGES and LANG that is
/// set and not empty decides: "de..." German, "nl..." Dutch, "pl..." Polish2,
/// anything else English. `variable` gives a variable's value or null.
std::string LanguageForLocale(const std::function<const char*(const char*)>& variable);

/// LanguageForLocale from the environment of the process.
std::string SystemLanguage();

/// The entry of `entries` to select at start. A saved own name
/// (String_CurrentLanguage) selects the entry of that language wherever it
/// sorts now; without one, a saved index stands as it is (out of the list:
/// nothing is selected). With neither, or with a saved name that no entry
/// carries any more, the entry `systemEntry`.
int StartLanguageIndex(const std::vector<std::string>& entries,
                       const std::optional<std::string>& savedName,
                       const std::optional<int>& savedIndex, const std::string& systemEntry);

} // namespace pixtrimmo
