/*
 * Keeps an INI file in memory through SimpleIni and gives typed access to its values. The
 * constructor loads the file, the write and erase methods change only the copy in memory, and
 * nothing reaches the disk until save is called. Integers and booleans are stored as text through
 * writeString, and the readers return the caller's fallback when a key is missing.
 */
#include "platform/IniFile.h"

#include <charconv>
#include <list>
#include <stdexcept>

// Values are kept as the UTF-8 bytes they are (no wide-character conversion),
// and the class templates are compiled here rather than taken from the
// packaged library, which is built for ICU conversion.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include "platform/FileSystem.h"
#include "platform/TemporaryFile.h"

namespace pixtrimmo {

struct IniFile::Impl {
    // The flags are UTF-8 on, repeated keys off and multi-line values off.
    CSimpleIniA ini{true, false, false};
};

namespace {
// Takes the list by value because sorting reorders it. The names are copied into strings, so the
// result does not point into the INI object.
std::vector<std::string> namesInFileOrder(std::list<CSimpleIniA::Entry> entries) {
    entries.sort(CSimpleIniA::Entry::LoadOrder());
    std::vector<std::string> names;
    for (const auto& entry : entries)
        names.emplace_back(entry.pItem);
    return names;
}
} // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)), impl_(std::make_unique<Impl>()) {
    // Both settings come before loading, because quote handling also affects how values are
    // parsed. Without spaces, entries are saved as key=value.
    impl_->ini.SetSpaces(false);
    impl_->ini.SetQuotes(true);
    // A missing file is no error: the object starts empty, and save can create the file later.
    if (!FileExists(path_))
        return;
    std::vector<std::uint8_t> bytes = ReadWholeFile(path_);
    SI_Error rc = impl_->ini.LoadData(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // SimpleIni reports errors as negative codes; its positive codes, such as inserted or updated,
    // are successes.
    if (rc < 0)
        throw std::runtime_error("cannot read " + path_ + ": not a readable INI file");
}

// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
IniFile::~IniFile() = default;

bool IniFile::hasKey(const std::string& section, const std::string& key) const {
    return impl_->ini.GetValue(section.c_str(), key.c_str(), nullptr) != nullptr;
}

std::string IniFile::readString(const std::string& section, const std::string& key,
                                const std::string& fallback) const {
    const char* value = impl_->ini.GetValue(section.c_str(), key.c_str(), nullptr);
    return value ? std::string(value) : fallback;
}

int IniFile::readInteger(const std::string& section, const std::string& key, int fallback) const {
    const char* value = impl_->ini.GetValue(section.c_str(), key.c_str(), nullptr);
    if (!value)
        return fallback;
    std::string_view text(value);
    // from_chars does not accept a leading plus sign, so it is removed first: "+12" reads as 12.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int number = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must be consumed, so "12px" gives the fallback, as does a number too large
    // for int.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return fallback;
    return number;
}

bool IniFile::readBool(const std::string& section, const std::string& key, bool fallback) const {
    const char* value = impl_->ini.GetValue(section.c_str(), key.c_str(), nullptr);
    if (!value || !*value)
        return fallback;
    // Any other non-empty value, "true" included, reads as false and not as the fallback.
    return value[0] == '1';
}

void IniFile::writeString(const std::string& section, const std::string& key,
                          const std::string& value) {
    if (impl_->ini.SetValue(section.c_str(), key.c_str(), value.c_str()) < 0)
        throw std::runtime_error("cannot set " + key + " in " + path_);
}

void IniFile::writeInteger(const std::string& section, const std::string& key, int value) {
    writeString(section, key, std::to_string(value));
}

void IniFile::writeBool(const std::string& section, const std::string& key, bool value) {
    writeString(section, key, value ? "1" : "0");
}

void IniFile::eraseSection(const std::string& section) {
    // A null key makes SimpleIni delete the whole section instead of one entry.
    impl_->ini.Delete(section.c_str(), nullptr);
}

std::vector<std::string> IniFile::sections() const {
    CSimpleIniA::TNamesDepend names;
    impl_->ini.GetAllSections(names);
    return namesInFileOrder(names);
}

std::vector<std::string> IniFile::keys(const std::string& section) const {
    CSimpleIniA::TNamesDepend names;
    impl_->ini.GetAllKeys(section.c_str(), names);
    return namesInFileOrder(names);
}

void IniFile::save() const {
    // Formatted completely in memory first, so a formatting failure throws before any writing
    // starts.
    std::string text;
    if (impl_->ini.Save(text) < 0)
        throw std::runtime_error("cannot write " + path_ + ": the settings could not be formatted");
    WriteFileAtomically(path_, std::vector<std::uint8_t>(text.begin(), text.end()));
}

} // namespace pixtrimmo
