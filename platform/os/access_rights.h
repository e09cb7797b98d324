// Giving every user of the machine access to the programs' files and folders,
// as POSIX mode bits of "others". The access masks are the ones the programs
// store and pass; none of them ever gives others write permission, so no user
// can replace a program or its settings through a grant.
#pragma once

#include <cstdint>
#include <string>

namespace orlo::platform {

inline constexpr std::uint32_t kGenericAll = 0x10000000;
inline constexpr std::uint32_t kGenericExecute = 0x20000000;
inline constexpr std::uint32_t kGenericWrite = 0x40000000;
inline constexpr std::uint32_t kGenericRead = 0x80000000;

// The "others" bits a mask grants on a regular file or a folder: read for
// read; read and execute for execute and for all (a script or picture must be
// readable to be used); on a folder, read and search for any of them. Write
// grants nothing.
unsigned OthersModeOfMask(std::uint32_t mask, bool folder);

// Adds the mask's bits to the path's mode, keeping every bit it has; a folder's
// files and subfolders get them too (symbolic links are not followed inside
// it), as a folder's entries inherit its rights. False when the path does not
// exist, is neither a regular file nor a folder, or a mode cannot be changed.
// `inherited` only marks where a grant came from on other systems: no effect.
bool GrantAccess(const std::string& path, std::uint32_t mask, bool inherited);

// GrantAccess, not inherited.
bool GrantAccessToEveryone(const std::string& path, std::uint32_t mask);

}  // namespace orlo::platform
