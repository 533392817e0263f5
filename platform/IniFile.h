#pragma once

#include <memory>
#include <string>
#include <vector>

namespace pixtrimmo {

/// An INI file in UTF-8 with keys and sections matched without regard to
/// letter case. Loading keeps every section and key, so a save writes back
/// what it does not know. Values with blanks at either end are quoted.
class IniFile {
public:
    /// Loads the file; an absent file reads as empty. Throws
    /// std::runtime_error naming the file and the reason when it cannot be read.
    explicit IniFile(std::string path);
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    const std::string& path() const { return path_; }

    /// True when the section holds the key.
    bool hasKey(const std::string& section, const std::string& key) const;
    /// The value, or `fallback` when the key is missing.
    std::string readString(const std::string& section, const std::string& key,
                           const std::string& fallback) const;
    /// A plain decimal whole number; `fallback` when missing or not a number.
    int readInteger(const std::string& section, const std::string& key, int fallback) const;
    /// Yes exactly when the value's first character is "1"; `fallback` when
    /// the key is missing or its value empty.
    bool readBool(const std::string& section, const std::string& key, bool fallback) const;

    void writeString(const std::string& section, const std::string& key, const std::string& value);
    void writeInteger(const std::string& section, const std::string& key, int value);
    /// Writes "1" or "0".
    void writeBool(const std::string& section, const std::string& key, bool value);

    /// Removes the section with all its keys.
    void eraseSection(const std::string& section);

    /// Names of the sections, and of a section's keys, in file order.
    std::vector<std::string> sections() const;
    std::vector<std::string> keys(const std::string& section) const;

    /// Writes the file beside itself and renames it over the old one. Throws
    /// std::runtime_error naming the file and the reason.
    void save() const;

private:
    struct Impl;
    std::string path_;
    std::unique_ptr<Impl> impl_;
};

} // namespace pixtrimmo
