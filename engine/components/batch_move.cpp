// BatchMove: merges the records of a source dataset into this table by a key of this table
// (modes: 0 append new, 1 update and append, 2 copy into a new table, 3 delete matches,
// 4 update matches, 5 update, append and delete what the source lacks). Rules:
// (1) every lookup goes through an index (the given one, the primary one or a temporary
//     one made for the move), never a scan; temporary indexes are dropped on every path;
// (2) a record that cannot be inserted is cancelled and the move goes on, but the move then
//     ends with 30454 naming how many failed and the first error; rows moved stay moved;
// (3) both datasets get back their order, master link, controls and position.
#include <fmt/printf.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/components/copy_field_value.h"
#include "engine/components/framework/field.h"
#include "engine/components/framework/names.h"
#include "engine/components/operation_wait.h"
#include "engine/components/record_appender.h"
#include "engine/components/table.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/errors/run_then_finish.h"

namespace orlo::engine {

namespace {

enum TBatchMode : std::uint8_t {
    bmAppend,            // insert what the key does not find
    bmAppendUpdate,      // update what it finds, insert the rest
    bmCopy,              // a new table of the source's structure and records
    bmDelete,            // delete what it finds
    bmUpdate,            // update what it finds
    bmAppendUpdateSync,  // as bmAppendUpdate, then delete what the source lacks
};
constexpr std::uint8_t kLastMode = bmAppendUpdateSync;

// Searches `table` over its current index for the key made of the same-named fields of
// `from`. The fields of both sides are looked up at the first search, in the order a search
// reads them (a field `from` lacks raises there), and kept: neither side's fields or the
// index change while the move runs.
class KeySearch {
  public:
    KeySearch(TZEMTable& table, TDataSet& from) : table_(table), from_(from) {}
    bool Find() {
        table_.SetKey();
        const std::vector<TZEMRecordAppender::Pair>& pairs = Pairs();
        for (const auto& [from, key] : pairs) CopyFieldValue(*from, *key);
        return table_.GotoKey();
    }
    // Each index field with the field of `from` it is searched for.
    const std::vector<TZEMRecordAppender::Pair>& Pairs() {
        const auto count = static_cast<std::size_t>(table_.IndexFieldCount());
        while (pairs_.size() < count) {
            TField& key = table_.GetIndexField(static_cast<std::int32_t>(pairs_.size()));
            pairs_.push_back({&from_.FieldByName(key.FieldName), &key});
        }
        return pairs_;
    }

  private:
    TZEMTable& table_;
    TDataSet& from_;
    std::vector<TZEMRecordAppender::Pair> pairs_;
};

// Every field of `from` that `to` has, by name, into the record `to` is editing; the pairs
// are found once. Records are added, and searched and updated, through the cursor where the
// dataset's own calls would do nothing more (record_appender.h).
class CommonFields {
  public:
    CommonFields(TDataSet& from, TZEMTable& to) : from_(from), to_(to) {}
    CommonFields(const CommonFields&) = delete;
    CommonFields& operator=(const CommonFields&) = delete;
    ~CommonFields() { KeepKeys(); }

    void Copy() {
        for (const auto& [field, target] : Pairs()) CopyFieldValue(*field, *target);
    }
    // A new record of the common fields, posted. A failed one is cancelled.
    void Append() {
        TZEMRecordAppender* const appender = Appender();
        if (appender == nullptr) {
            try {
                to_.Insert();
                Copy();
                to_.Post();
            } catch (const std::exception&) {
                to_.Cancel();
                throw;
            }
            return;
        }
        moved_ = true;
        resyncMode_ = 0;
        try {
            appender->Append();
        } catch (const std::exception&) {
            appender->Cancel();
            throw;
        }
    }
    // Searches the key of the source's current record.
    bool Find(KeySearch& search) {
        if (!keyedChosen_) {
            keyedChosen_ = true;
            TZEMRecordAppender* const appender = Appender();
            keyed_ = appender != nullptr &&
                     appender->UseKey(search.Pairs(), to_.KeyBuffer(TZEMDataSet::kiLookup));
        }
        if (!keyed_) return search.Find();
        moved_ = true;
        if (!appender_->FindKey()) return false;
        resyncMode_ = rmExact | rmCenter;
        return true;
    }
    // The record found given the common fields and posted.
    void Update() {
        if (keyed_) {
            if (appender_->Update()) {
                resyncMode_ = 0;
                return;
            }
            // The dataset does it, on the record as its own search leaves it.
            KeepKeys();
            appender_->Resync(rmExact | rmCenter);
            moved_ = false;
        }
        to_.Edit();
        Copy();
        to_.Post();
    }
    // The destination's window after records went through the cursor.
    void Resync() {
        if (moved_) appender_->Resync(resyncMode_);
        moved_ = false;
    }
    // Before anything outside the move runs (record_appender.h).
    void EndRun() {
        if (moved_) appender_->EndRun();
    }

  private:
    const std::vector<std::pair<TField*, TField*>>& Pairs() {
        if (!paired_) {
            for (std::int32_t i = 0; i < from_.FieldCount(); ++i) {
                TField& field = from_.Fields(i);
                if (TField* target = to_.FindField(field.FieldName))
                    pairs_.push_back({&field, target});
            }
            paired_ = true;
        }
        return pairs_;
    }
    TZEMRecordAppender* Appender() {
        if (!appenderChosen_) {
            std::vector<TZEMRecordAppender::Pair> pairs;
            for (const auto& [field, target] : Pairs()) pairs.push_back({field, target});
            appender_ = TZEMRecordAppender::Make(from_, to_, pairs);
            appenderChosen_ = true;
        }
        return appender_.get();
    }
    // The lookup and saved key buffers as the dataset's own searches leave them.
    void KeepKeys() noexcept {
        if (!keyed_ || to_.Cursor() == nullptr || to_.KeyBuffer(TZEMDataSet::kiLookup) == nullptr ||
            to_.KeyBuffer(TZEMDataSet::kiSave) == nullptr) {
            return;
        }
        TZEMLocalCursor& cursor = *to_.Cursor();
        const auto size = static_cast<std::size_t>(cursor.KeyBufferSize);
        std::memcpy(to_.KeyBuffer(TZEMDataSet::kiSave), appender_->PreviousKey(), size);
        std::memcpy(to_.KeyBuffer(TZEMDataSet::kiLookup), appender_->LastKey(), size);
        cursor.SearchKey = to_.KeyBuffer(TZEMDataSet::kiLookup);
    }

    TDataSet& from_;
    TZEMTable& to_;
    bool paired_ = false;
    std::vector<std::pair<TField*, TField*>> pairs_;
    bool appenderChosen_ = false, keyedChosen_ = false, keyed_ = false, moved_ = false;
    // How the dataset's own calls would have read its window last.
    TResyncMode resyncMode_ = 0;
    std::unique_ptr<TZEMRecordAppender> appender_;
};

bool ListHas(const std::string& list, const std::string& name) {
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        if (SameText(list.substr(start, end - start), name)) return true;
        start = end + 1;
    }
    return false;
}

std::int32_t Percent(std::int64_t counter, std::int64_t total) {
    return static_cast<std::int32_t>(
        std::nearbyint(static_cast<double>(counter) * 100.0 / static_cast<double>(total)));
}

// A table's order as it was: restored from its field list when it had one, else its name.
struct SavedOrder {
    explicit SavedOrder(TZEMTable& table)
        : fieldNames(table.GetIndexFieldNames()), indexName(table.GetIndexName()) {}
    void Restore(TZEMTable& table) const {
        if (!fieldNames.empty()) {
            table.SetIndexFieldNames(fieldNames);
        } else {
            table.SetIndexName(indexName);
        }
    }
    std::string fieldNames, indexName;
};

}  // namespace

void TZEMTable::BatchMove(TZEMDataSet& source, std::uint8_t mode, const std::string& indexName) {
    if (mode > kLastMode) {
        throw EZEMException::CreateFmt(30455, "Invalid batch move mode %d", mode);
    }
    auto* const sourceTable = dynamic_cast<TZEMTable*>(&source);
    DisableControls();
    source.DisableControls();
    const TBookmark sourceMark = source.GetActive() ? source.GetBookmark() : TBookmark();
    const TBookmark destMark = GetActive() ? GetBookmark() : TBookmark();
    const SavedOrder destOrder(*this);
    std::optional<SavedOrder> sourceOrder;
    TDataSource* const master = GetMasterSource();
    std::string destTempIndex, sourceTempIndex;
    std::unique_ptr<TZEMOperationWait> wait;
    std::int64_t failures = 0;
    std::string firstError;

    // The clean-up of every path; a normal end also gives back orders, master link and
    // positions (a failed one leaves them to the caller, who sees the error).
    auto finish = [&](bool normal) {
        if (wait != nullptr) {
            if (AfterBatchMove) {
                AfterBatchMove(source);
            } else {
                wait->Close();
            }
        }
        if (normal) {
            destOrder.Restore(*this);
            SetMasterSource(master);
            if (sourceOrder) sourceOrder->Restore(*sourceTable);
        }
        if (!destTempIndex.empty()) DeleteIndex(destTempIndex);
        if (!sourceTempIndex.empty()) sourceTable->DeleteIndex(sourceTempIndex);
        EnableControls();
        source.EnableControls();
        if (!normal) return;
        if (!sourceMark.empty() && source.BookmarkValid(sourceMark)) {
            source.GotoBookmark(sourceMark);
        }
        if (!destMark.empty() && BookmarkValid(destMark)) GotoBookmark(destMark);
    };

    RunThenFinish(
        [&] {
            SetMasterSource(nullptr);
            SetIndexFieldNames("");
            source.Open();
            if (mode == bmCopy || !GetExistsChecked()) {
                Close();
                source.IndexDefs().Update();
                FieldDefs().Assign(source.FieldDefs());
                IndexDefs().Assign(source.IndexDefs());
                AdvFieldDefs().Clear();
                AdvIndexDefs.Clear();
                CreateTable();
            }
            Open();
            source.First();
            destTempIndex = ChooseBatchMoveKey(source, indexName);

            std::int64_t total =
                source.RecordCount() + (mode == bmAppendUpdateSync ? RecordCount() : 0);
            std::int64_t counter = 1;
            wait = std::make_unique<TZEMOperationWait>(WaitWindowAllowed(), "Batch Moving...");
            if (BeforeBatchMove) {
                BeforeBatchMove(source);
            } else {
                wait->Show();
            }
            const TZEMProgressEvent progress = wait->Progress(OnBatchMoveProgress);
            bool continueWork = true;
            CommonFields common(source, *this);
            KeySearch search(*this, source);
            // A handler or a window's bar may run anything: the table's counters reach the
            // file first.
            const bool progressRunsOutside = OnBatchMoveProgress || wait->Shown();
            auto goOn = [&] {
                if (progress) {
                    if (progressRunsOutside) common.EndRun();
                    progress(&source, Percent(counter, total), continueWork);
                }
                return continueWork;
            };

            while (!source.Eof() && goOn()) {
                // A record to delete is found by the dataset, which deletes it.
                const bool found =
                    mode != bmCopy && (mode == bmDelete ? search.Find() : common.Find(search));
                if (found &&
                    (mode == bmAppendUpdate || mode == bmUpdate || mode == bmAppendUpdateSync)) {
                    common.Update();
                } else if (found && mode == bmDelete) {
                    Delete();
                } else if (!found && mode != bmDelete && mode != bmUpdate) {
                    try {
                        common.Append();
                    } catch (const std::exception& e) {
                        if (failures++ == 0) firstError = e.what();
                    }
                }
                source.Next();
                ++counter;
            }
            common.Resync();

            if (mode == bmAppendUpdateSync && continueWork) {
                total = source.RecordCount() + RecordCount();
                First();
                // The source is searched in the order of this table's key.
                std::vector<std::string> fields, desc, cases;
                IndexDefs().Update();
                const TIndexDef* key = IndexDefs().FindDef(GetIndexName());
                for (std::int32_t i = 0; i < IndexFieldCount(); ++i) {
                    const std::string& name = GetIndexField(i).FieldName;
                    const bool descending =
                        key != nullptr &&
                        (ListHas(key->DescFields, name) ||
                         ((key->Options & ixDescending) && key->DescFields.empty()));
                    const bool noCase =
                        key != nullptr &&
                        (ListHas(key->CaseInsFields, name) ||
                         ((key->Options & ixCaseInsensitive) && key->CaseInsFields.empty()));
                    fields.push_back(name);
                    desc.push_back(descending ? "DESC" : "ASC");
                    cases.push_back(noCase ? "NO_CASE" : "CASE");
                }
                std::string keyFields;
                for (const std::string& name : fields)
                    keyFields += (keyFields.empty() ? "" : ";") + name;
                if (sourceTable != nullptr) {
                    sourceOrder.emplace(*sourceTable);
                    bool created = false;
                    std::string sourceIndex;
                    sourceTable->FindOrCreateIndex(fields, desc, cases, created, sourceIndex);
                    if (created) sourceTempIndex = sourceIndex;
                    sourceTable->SetIndexName(sourceIndex);
                }
                std::optional<KeySearch> back;
                if (sourceTable != nullptr) back.emplace(*sourceTable, *this);
                while (!Eof() && goOn()) {
                    bool found = false;
                    if (sourceTable != nullptr) {
                        found = back->Find();
                    } else {
                        std::vector<TVariantValue> values;
                        for (const std::string& name : fields) {
                            values.push_back(FieldByName(name).GetAsVariant());
                        }
                        found = source.Locate(keyFields, values, 0);
                    }
                    if (found) {
                        Next();
                    } else {
                        Delete();
                    }
                    ++counter;
                }
            }
        },
        finish);
    if (failures > 0) {
        throw EZEMException::CreateFmt(
            30454,
            "Batch move into table '%s': %d record(s) could not be inserted. First error: %s",
            tableName_, failures, firstError);
    }
}

std::string TZEMTable::ChooseBatchMoveKey(TDataSet& source, const std::string& indexName) {
    std::string key = indexName;
    if (key.empty()) {
        IndexDefs().Update();
        for (std::int32_t i = 0; i < IndexDefs().Count() && key.empty(); ++i) {
            if (IndexDefs()[i].Options & ixPrimary) key = IndexDefs()[i].Name;
        }
    }
    std::string temporary;
    if (key.empty()) {
        std::vector<std::string> fields, desc, cases;
        for (std::int32_t i = 0; i < source.FieldDefs().Count(); ++i) {
            const std::string& name = source.FieldDefs()[i].Name;
            if (FindField(name) == nullptr) continue;
            fields.push_back(name);
            desc.emplace_back("ASC");
            cases.emplace_back("CASE");
        }
        bool created = false;
        FindOrCreateIndex(fields, desc, cases, created, key);
        if (created) temporary = key;
    }
    SetIndexName(key);
    return temporary;
}

}  // namespace orlo::engine
