// TZEMIndexKeySet: the distinct values of the leading integer column of one index of a
// table, read from the index's leaves once a run of key searches asks about enough keys to
// pay for the read, then answering each further search by a binary search. Rules: (1) the
// values hold while the table's change stamp, its store's layout version and the table's
// managers are those of the read (every record change moves the stamp; every commit,
// rollback and page allocated or freed moves the layout); (2) only a store no other
// process writes is answered, since another process's commit moves neither in this
// process; (3) a read that fails answers nothing until the stamp moves: the searches go to
// the index, which raises what it raises at its own point; (4) no record is read, as a key
// search reads none.
#pragma once

#include <cstdint>
#include <vector>

namespace orlo::engine {

class TZEMBaseIndexManager;
class TZEMTableData;

class TZEMIndexKeySet {
  public:
    // Whether index indexId of the table, in the session's view, holds key as its leading
    // column's value, in holds; false when the set cannot tell (the index is of another
    // layout or the store is shared, too few searches asked yet, a read failed): the caller
    // then searches the index. Call under the database's lock.
    bool Answer(TZEMTableData& table, std::int32_t sessionId, std::int32_t indexId,
                std::int64_t key, bool& holds);
    // Drops the values (the statement that asked is done).
    void Clear() noexcept;

    // Test seam: values read from an index, on this thread.
    static inline thread_local std::int64_t ReadCount = 0;

  private:
    // Searches asked at one stamp before the values are read: at least kMinSearches, and
    // one per kEntriesPerSearch records (a search descends a few pages, the read visits
    // every entry once).
    static constexpr std::int64_t kMinSearches = 16;
    static constexpr std::int64_t kEntriesPerSearch = 32;
    // Tables with more records than this are never read whole.
    static constexpr std::int64_t kMaxEntries = std::int64_t{1} << 24;

    bool SameStamp(const TZEMTableData& table, std::int32_t sessionId, std::int32_t indexId) const;
    void TakeStamp(const TZEMTableData& table, std::int32_t sessionId, std::int32_t indexId);
    // Reads the values from the index; false when it is no B-tree over a leading integer
    // column or the read fails.
    bool Read(TZEMTableData& table, std::int32_t sessionId, std::int32_t indexId);

    const TZEMTableData* table_ = nullptr;
    const TZEMBaseIndexManager* indexes_ = nullptr;
    std::int32_t sessionId_ = -1;
    std::int32_t indexId_ = -1;
    std::int32_t changeCounter_ = 0;
    std::uint64_t layout_ = 0;
    std::int64_t searches_ = 0;
    // 0 not read at this stamp, 1 read, -1 cannot be read at this stamp.
    std::int8_t state_ = 0;
    // Sorted, distinct.
    std::vector<std::int64_t> values_;
};

}  // namespace orlo::engine
