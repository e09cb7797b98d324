/*
 * Reads texts embedded in the program through Qt's resource system and picks the licence by
 * locale.
 */
#include "setup/resource_text.h"

#include <QFile>

#include "common/language.h"

namespace orlo::setup {

std::string ResourceToString(const std::string& type, const std::string& name) {
    QFile file(QString::fromStdString(":/setup/" + type + "/" + name));
    // A failed open gives the same result as an empty resource.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
}

std::string LicenceText(std::uint32_t locale) {
    return ResourceToString("HTML", locale == common::kLocaleCzech ? "LICENSE_CZ" : "LICENSE_EN");
}

}  // namespace orlo::setup
