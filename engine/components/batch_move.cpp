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
        const auto count = static_cast<std::size_t>(table_.IndexFieldCount());
        keys_.resize(count, nullptr);
        froms_.resize(count, nullptr);
        for (std::size_t i = 0; i < count; ++i) {
            if (keys_[i] == nullptr) keys_[i] = &table_.GetIndexField(static_cast<std::int32_t>(i));
            if (froms_[i] == nullptr) froms_[i] = &from_.FieldByName(keys_[i]->FieldName);
            CopyFieldValue(*froms_[i], *keys_[i]);
        }
        return table_.GotoKey();
    }

  private:
    TZEMTable& table_;
    TDataSet& from_;
    std::vector<TField*> keys_, froms_;
};

// Every field of `from` that `to` has, by name, into the record `to` is editing; the pairs
// are found once.
class CommonFields {
  public:
    CommonFields(TDataSet& from, TDataSet& to) : from_(from), to_(to) {}
    void Copy() {
        for (const auto& [field, target] : Pairs()) CopyFieldValue(*field, *target);
    }
    // A new record of the common fields, posted; through the cursor where the dataset's own
    // insert and post would do nothing more (record_appender.h). A failed one is cancelled.
    void Append() {
        if (!appenderChosen_) {
            std::vector<TZEMRecordAppender::Pair> pairs;
            for (const auto& [field, target] : Pairs()) pairs.push_back({field, target});
            appender_ = TZEMRecordAppender::Make(from_, to_, pairs);
            appenderChosen_ = true;
        }
        if (appender_ == nullptr) {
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
        appended_ = true;
        try {
            appender_->Append();
        } catch (const std::exception&) {
            appender_->Cancel();
            throw;
        }
    }
    // The destination's window after records went through the cursor.
    void Resync() {
        if (appended_) appender_->Resync();
        appended_ = false;
    }
    // Before anything outside the move runs (record_appender.h).
    void EndRun() {
        if (appended_) appender_->EndRun();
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

    TDataSet& from_;
    TDataSet& to_;
    bool paired_ = false;
    std::vector<std::pair<TField*, TField*>> pairs_;
    bool appenderChosen_ = false, appended_ = false;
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
                AdvFieldDefs.Clear();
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
            KeySearch search(*this, source);
            CommonFields common(source, *this);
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
                const bool found = mode != bmCopy && search.Find();
                if (found &&
                    (mode == bmAppendUpdate || mode == bmUpdate || mode == bmAppendUpdateSync)) {
                    Edit();
                    common.Copy();
                    Post();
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
