// The leak check of the storage tests: the pages of a closed database file
// that its maps mark used but nothing reaches. Deleting a table frees every page it
// reaches (records through the record-page index, BLOBs through the BLOB page index,
// indexes through their B-trees, the table's metadata, most-updated and locks files), so
// once every table is deleted only the map pages and the page chains of the system
// directory and of the files it still lists may stay used. The sessions file's pages are
// written unenciphered and read past the page cache, so they are reached as the engine
// reaches them (through the direct-access file), which lets the walk read encrypted files.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/file/database_free_space_manager.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/metadata/active_sessions_file.h"
#include "engine/storage/metadata/internal_db_direct_access_file.h"
#include "engine/storage/metadata/system_directory.h"
#include "engine/storage/session/local_cursor.h"
#include "engine/storage/session/local_session.h"
#include "tests/engine/storage/power_cut_util.h"

namespace orlo::engine::testing {

// Deletes every table of `file` (so give it a file that may be spent, a copy say) and
// answers the used pages nothing reaches; past the last page, a mark for free pages that
// allocation passes over.
inline std::vector<std::int32_t> UnreachablePagesOf(const std::string& file,
                                                    const TZEMPassword& password = {}) {
    {
        TZEMLocalSession session;
        session.DatabaseName = "reach";
        session.DatabaseFileName = file;
        *session.GetPassword() = password;
        session.SetConnected(true);
        std::vector<std::string> tables;
        session.GetTableNames(tables);
        for (const std::string& table : tables) {
            TZEMLocalCursor cursor;
            cursor.Session = &session;
            cursor.TableName = table;
            cursor.DeleteTable();
        }
        session.SetConnected(false);
    }
    TZEMDiskPageManager pm;
    bool multiUser = false, repair = false, readOnly = false;
    pm.OpenDatabaseFile(file, password, multiUser, true, repair, readOnly);
    std::set<std::int32_t> reached;
    auto walkChain = [&](std::int32_t pageNo) {
        while (pageNo >= 0 && reached.insert(pageNo).second) {
            PageGuard page(pm, pm.GetPage(TZEMPageManager::kInternalSession, pageNo,
                                          TZEMPageManager::kAnyPageType, false));
            pageNo = page->NextPage();
        }
    };
    walkChain(TZEMSystemDirectory::kFirstPage);
    TZEMSystemDirectory directory(&pm);
    directory.Load();
    for (const auto& entry : directory.Entries()) {
        if (entry.Kind != TZEMSystemDirectory::kSessionsFile) {
            walkChain(entry.FirstPage);
            continue;
        }
        TZEMInternalDBDirectAccessFile sessions(&pm, TZEMActiveSessionsFile::kPageType);
        sessions.OpenFile(entry.FirstPage);
        for (std::int32_t i = 0; i < sessions.Pages().Count(); ++i) {
            reached.insert(sessions.Pages()[i]);
        }
    }
    auto* maps = pm.FreeSpaceManager();
    std::vector<std::int32_t> unreachable;
    for (std::int32_t pageNo = 0; pageNo < pm.GetMainHeader().TotalPages; ++pageNo) {
        if (maps->IsPageUsed(pageNo) && !maps->IsMapPage(pageNo) && reached.count(pageNo) == 0) {
            unreachable.push_back(pageNo);
        }
    }
    if (FreePagesPassedOver(pm) != 0) unreachable.push_back(pm.GetMainHeader().TotalPages);
    return unreachable;
}

// UnreachablePagesOf, said for a test's message: empty when there are none.
inline std::string DescribeUnreachablePages(const std::vector<std::int32_t>& unreachable) {
    if (unreachable.empty()) return "";
    return std::to_string(unreachable.size()) + " pages unreachable, first " +
           std::to_string(unreachable.front());
}

}  // namespace orlo::engine::testing
