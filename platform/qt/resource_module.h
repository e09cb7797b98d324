// The program's resource texts and the language module they come from. The
// program carries its English texts; a language module (a Qt translation
// file beside the program) replaces them once it is made the resource module.
// Every lookup after that, in any thread, reads the new module; Qt's own tr()
// lookups follow too when a Qt application object exists.
#pragma once

#include <QString>
#include <memory>
#include <string>

namespace orlo::platform {

class ResourceModule;

// The translation context of the utility library's own resource texts.
inline constexpr char kCommonTextContext[] = "orlo";

// Owner of a loaded module that is not (yet) the resource module.
struct ResourceModuleDeleter {
    void operator()(ResourceModule* module) const;
};
using ResourceModulePtr = std::unique_ptr<ResourceModule, ResourceModuleDeleter>;

// A handle to the current resource module; nullptr stands for the program
// itself (its English texts).
using ResourceModuleHandle = const ResourceModule*;

// Loads a language module file; nothing when the file cannot be read or is no
// translation file.
ResourceModulePtr LoadResourceModuleFile(const std::string& path);

// Makes `module` the resource module, freeing the one it replaces (a null
// module returns to the program's own texts). Returns the new handle.
ResourceModuleHandle SetResourceModule(ResourceModulePtr module);

// The current module (nullptr when the program's own texts are in use).
ResourceModuleHandle CurrentResourceModule();

// The text of `source` (UTF-8, as written in the code) in `context` from the
// current module, or `source` itself when the module has no translation for
// it; in the system code page either way, a letter the code page lacks as its
// base letter without accents.
std::string ResourceText(const char* context, const char* source);

// The same text as display text, every letter as the module has it: what a
// window or box shows, which need not fit the code page.
QString ResourceDisplayText(const char* context, const char* source);

}  // namespace orlo::platform
