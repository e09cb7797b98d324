/*
 * Keeps the installed items in order and turns them into tab-separated lines and back. Parse goes
 * through Add, so repeated lines collapse into one item.
 */
#include "setup/install_manifest.h"

#include <algorithm>
#include <sstream>

namespace orlo::setup {
namespace {

// Indexed by ManifestItem::Kind, so the order must match the enum in both directions.
constexpr const char* kKindNames[] = {"file", "folder", "value", "key"};

// An empty last field is lost: "value", a key and an empty name give two fields, and Parse then
// skips the line.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t')) fields.push_back(field);
    return fields;
}

}  // namespace

void InstallManifest::Add(const ManifestItem& item) {
    if (std::find(items_.begin(), items_.end(), item) == items_.end()) items_.push_back(item);
}

std::string InstallManifest::Text() const {
    std::string text;
    for (const ManifestItem& item : items_) {
        text += std::string(kKindNames[item.kind]) + '\t' + item.path;
        if (item.kind == ManifestItem::kValue) text += '\t' + item.name;
        text += '\n';
    }
    return text;
}

InstallManifest InstallManifest::Parse(const std::string& text) {
    InstallManifest manifest;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> fields = Fields(line);
        if (fields.size() < 2) continue;
        for (int kind = ManifestItem::kFile; kind <= ManifestItem::kKey; ++kind) {
            if (fields[0] != kKindNames[kind]) continue;
            const bool value = kind == ManifestItem::kValue;
            // A known kind with the wrong number of fields drops the line; a path containing a tab
            // ends here too.
            if (fields.size() != (value ? 3u : 2u)) break;
            manifest.Add({static_cast<ManifestItem::Kind>(kind), fields[1],
                          value ? fields[2] : std::string()});
        }
    }
    return manifest;
}

}  // namespace orlo::setup
