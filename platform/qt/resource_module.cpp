#include "platform/qt/resource_module.h"

#include <QCoreApplication>
#include <QFile>
#include <QTranslator>
#include <limits>
#include <mutex>

#include "platform/qt/ansi_text.h"

namespace orlo::platform {

// A translator over the file's bytes, which must outlive it.
class ResourceModule {
  public:
    explicit ResourceModule(QByteArray data) : data_(std::move(data)) {}
    bool Load() {
        return translator_.load(reinterpret_cast<const uchar*>(data_.constData()),
                                static_cast<int>(data_.size()));
    }
    QTranslator& translator() { return translator_; }
    const QTranslator& translator() const { return translator_; }

  private:
    QByteArray data_;
    QTranslator translator_;
};

void ResourceModuleDeleter::operator()(ResourceModule* module) const {
    delete module;
}

namespace {

std::mutex module_mutex;
std::shared_ptr<ResourceModule> current_module;

bool InCodePage(const QString& text) {
    return FromAnsi(ToAnsi(text)) == text;
}

// A resource text in the system code page. A letter the code page lacks keeps its base
// letter ("Č" is "C" under windows-1252) rather than becoming '?', so that built-in
// names written in another language's letters stay readable and distinct.
std::string CodePageText(const QString& text) {
    if (InCodePage(text)) return ToAnsi(text);
    QString folded;
    for (const QChar letter : text) {
        QString base = QString(letter).normalized(QString::NormalizationForm_D);
        base.removeIf([](QChar c) { return c.category() == QChar::Mark_NonSpacing; });
        folded +=
            !InCodePage(letter) && !base.isEmpty() && InCodePage(base) ? base : QString(letter);
    }
    return ToAnsi(folded);
}

}  // namespace

ResourceModulePtr LoadResourceModuleFile(const std::string& path) {
    QFile file(QFile::decodeName(QByteArray::fromStdString(path)));
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    QByteArray data = file.readAll();
    if (data.isEmpty() || data.size() > std::numeric_limits<int>::max()) return nullptr;
    ResourceModulePtr module(new ResourceModule(std::move(data)));
    if (!module->Load()) return nullptr;
    return module;
}

ResourceModuleHandle SetResourceModule(ResourceModulePtr module) {
    std::shared_ptr<ResourceModule> next(std::move(module));
    std::shared_ptr<ResourceModule> previous;
    {
        std::lock_guard lock(module_mutex);
        previous = current_module;
        current_module = next;
    }
    if (QCoreApplication::instance() != nullptr) {
        if (previous) QCoreApplication::removeTranslator(&previous->translator());
        if (next) QCoreApplication::installTranslator(&next->translator());
    }
    return next.get();
}

ResourceModuleHandle CurrentResourceModule() {
    std::lock_guard lock(module_mutex);
    return current_module.get();
}

std::string ResourceText(const char* context, const char* source) {
    return CodePageText(ResourceDisplayText(context, source));
}

QString ResourceDisplayText(const char* context, const char* source) {
    std::shared_ptr<ResourceModule> module;
    {
        std::lock_guard lock(module_mutex);
        module = current_module;
    }
    if (module) {
        QString text = module->translator().translate(context, source);
        if (!text.isEmpty()) return text;
    }
    // Source texts are written in the code as UTF-8.
    return QString::fromUtf8(source);
}

}  // namespace orlo::platform
