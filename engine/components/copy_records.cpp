// The record copy between datasets behind table copy, import and restructure.
#include "engine/components/copy_records.h"

#include <fmt/printf.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "engine/components/copy_field_value.h"
#include "engine/components/framework/data_set.h"
#include "engine/components/framework/field.h"
#include "engine/components/record_appender.h"
#include "engine/components/table.h"
#include "engine/foundation/errors/engine_exception.h"

namespace orlo::engine {

namespace {

// Progress is reported at least this often, in records.
constexpr std::int64_t kMostRecordsBetweenReports = 30;

// The destination field of a source field, or nil.
TField* DestinationField(TDataSet& source, TDataSet& destination, TField& sourceField,
                         bool matchByFieldIdentity) {
    auto* sourceTable = dynamic_cast<TZEMTable*>(&source);
    if (matchByFieldIdentity && sourceTable != nullptr &&
        dynamic_cast<TZEMTable*>(&destination) != nullptr) {
        if (const TZEMAdvFieldDef* def = sourceTable->AdvFieldDefs().Find(sourceField.FieldName)) {
            const TZEMAdvFieldDefs& target = sourceTable->RestructureFieldDefs;
            for (std::int32_t j = 0; j < target.GetCount(); ++j) {
                if (target.GetItem(j)->FieldID == def->FieldID && j < destination.FieldCount()) {
                    return &destination.Fields(j);
                }
            }
        }
    }
    return destination.FindField(sourceField.FieldName);
}

// Puts the source back on its former record whatever ends the copy.
class BookmarkGuard {
  public:
    explicit BookmarkGuard(TDataSet& dataSet)
        : dataSet_(dataSet), bookmark_(dataSet.GetBookmark()) {}
    ~BookmarkGuard() {
        try {
            if (!bookmark_.empty() && dataSet_.BookmarkValid(bookmark_)) {
                dataSet_.GotoBookmark(bookmark_);
            }
        } catch (...) {
            // The record went away meanwhile; the copy's own outcome is what matters.
        }
    }
    BookmarkGuard(const BookmarkGuard&) = delete;
    BookmarkGuard& operator=(const BookmarkGuard&) = delete;
    // Whether there is a record to put the source back on.
    bool Holds() const { return !bookmark_.empty(); }

  private:
    TDataSet& dataSet_;
    TBookmark bookmark_;
};

}  // namespace

bool CopyRecords(TComponent* caller, TDataSet& source, TDataSet& destination, std::string& log,
                 bool& continueWork, bool ignoreErrors, bool matchByFieldIdentity,
                 const TZEMProgressEvent& progress, std::int32_t progressStart,
                 std::int32_t progressEnd) {
    bool result = true;
    const auto* callerTable = dynamic_cast<const TZEMTable*>(caller);
    const std::string tableName = callerTable != nullptr ? callerTable->GetTableName() : "unknown";
    source.CheckBrowseMode();
    source.Refresh();
    const std::int64_t recordCount = source.RecordCount();
    const std::int64_t span = progressEnd - progressStart;
    const std::int64_t step = span == 0 ? 1 : recordCount / span + 1;
    // A range running backwards can make the step 0 (10 records over 20 to 10): then
    // every record reports.
    const std::int64_t reportEvery = step == 0 ? 1 : std::min(step, kMostRecordsBetweenReports);
    BookmarkGuard back(source);
    source.First();
    // The fields of both sides, found once: neither side's fields change during the copy.
    struct Pair {
        TField* from;
        TField* to;
    };
    std::vector<Pair> pairs;
    for (std::int32_t i = 0; i < source.FieldDefs().Count(); ++i) {
        TField* from = source.FieldCount() == source.FieldDefs().Count()
                           ? &source.Fields(i)
                           : source.FindField(source.FieldDefs()[i].Name);
        pairs.push_back({from, from == nullptr ? nullptr
                                               : DestinationField(source, destination, *from,
                                                                  matchByFieldIdentity)});
    }
    // Where no event, link or conversion can see the difference, records go straight to the
    // destination's cursor, its window read once at the end (record_appender.h).
    std::vector<TZEMRecordAppender::Pair> appenderPairs;
    for (const Pair& pair : pairs) appenderPairs.push_back({pair.from, pair.to});
    const std::unique_ptr<TZEMRecordAppender> appender =
        TZEMRecordAppender::Make(source, destination, appenderPairs);
    bool appended = false;
    auto logRecordFailure = [&](std::int64_t counter, const std::exception& e) {
        log += fmt::sprintf(
            "Error copying table \"%s\". Record #%d was not imported due to error: %s\r\n\r\n",
            tableName, counter, e.what());
    };
    for (std::int64_t counter = 1; !source.Eof();) {
        // Set once a field's failure is logged, so the record's handler only cancels.
        bool fieldFailed = false;
        if (appender != nullptr) {
            appended = true;
            try {
                appender->Append();
            } catch (const std::exception& e) {
                logRecordFailure(counter, e);
                appender->Cancel();
                if (!ignoreErrors) {
                    appender->Resync(0);
                    throw;
                }
                result = false;
            }
        } else {
            try {
                destination.Insert();
                for (std::size_t i = 0; i < pairs.size(); ++i) {
                    const std::string& name = source.FieldDefs()[static_cast<std::int32_t>(i)].Name;
                    TField* const from = pairs[i].from;
                    if (from == nullptr) {
                        const std::string message = fmt::sprintf(
                            "Error copying table \"%s\". Data type of field '%s' is not supported",
                            tableName, name);
                        log += message + "\r\n";
                        if (!ignoreErrors) {
                            fieldFailed = true;
                            throw EZEMException(10499, message);
                        }
                        result = false;
                        continue;
                    }
                    TField* const to = pairs[i].to;
                    if (to == nullptr) continue;
                    try {
                        CopyFieldValue(*from, *to);
                    } catch (const std::exception& e) {
                        log += fmt::sprintf(
                            "Error copying table \"%s\". Record #%d, field '%s' was copied with "
                            "Null "
                            "value due to error: %s\r\n",
                            tableName, counter, from->FieldName, e.what());
                        to->Clear();
                        if (!ignoreErrors) {
                            fieldFailed = true;
                            throw;
                        }
                        result = false;
                    }
                }
                destination.Post();
            } catch (const std::exception& e) {
                if (!fieldFailed) {
                    logRecordFailure(counter, e);
                }
                destination.Cancel();
                if (!ignoreErrors) throw;
                result = false;
            }
        }
        ++counter;
        // Without a handler to see the source, and with its former record to go back to, the
        // records past its window come straight from its cursor (record_appender.h).
        if (appender == nullptr || progress || !back.Holds() || !appender->ReadNext()) {
            source.Next();
        }
        if ((counter - 2) % reportEvery != 0 || !progress) continue;
        if (appended) appender->EndRun();
        const auto percent = static_cast<std::int32_t>(
            std::nearbyint(static_cast<double>(counter - 1) * static_cast<double>(span) /
                           static_cast<double>(std::max(recordCount, counter - 1))) +
            progressStart);
        progress(&source, percent, continueWork);
        if (!continueWork) {
            log += "Terminated by User.\r\n";
            result = false;
            break;
        }
    }
    if (appended) appender->Resync(0);
    return result;
}

}  // namespace orlo::engine
