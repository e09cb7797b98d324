// The record of one installation: every file, folder, registry value and registry key
// it made, in the order made, kept as a text file in the setup folder so that removal
// takes away exactly those. One item a line, its fields separated by tabs:
//   file <path> | folder <path> | value <key> <name> | key <key>
#pragma once

#include <string>
#include <vector>

namespace orlo::setup {

struct ManifestItem {
    enum Kind { kFile, kFolder, kValue, kKey };
    Kind kind;
    std::string path;  // a file or folder, or a registry key
    std::string name;  // a registry value's name

    bool operator==(const ManifestItem&) const = default;
};

class InstallManifest {
  public:
    // Adds an item once.
    void Add(const ManifestItem& item);
    const std::vector<ManifestItem>& Items() const { return items_; }

    std::string Text() const;
    // The items of a text; lines of another form are skipped.
    static InstallManifest Parse(const std::string& text);

  private:
    std::vector<ManifestItem> items_;
};

}  // namespace orlo::setup
