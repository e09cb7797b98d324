// Stream form of a 50-column table's metadata (columns, two indexes, constraints): writing
// and reading it back, beside a plain byte copy of the same size as a floor.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/foundation/streams/memory_stream.h"
#include "engine/foundation/values/data_types.h"
#include "engine/storage/metadata/constraint_def.h"
#include "engine/storage/metadata/field_def.h"
#include "engine/storage/metadata/index_def.h"

namespace {

using namespace orlo::engine;

// The constructor fills the definitions in memory, with no database file involved. Save and the
// loads in BM_MetadataRead50Columns have to name the three parts in the same order.
struct Table {
    TZEMFieldDefs fields;
    TZEMIndexDefs indexes;
    TZEMConstraintDefs constraints;

    Table() {
        // Column i takes types[i % 5], so each type gets ten columns: COLUMN_7 has 7 % 5 = 2 and
        // is aftFloat.
        const std::uint8_t types[] = {aftInteger, aftString, aftFloat, aftDateTime, aftMemo};
        for (int i = 0; i < 50; ++i) {
            TZEMFieldDef* f = fields.AddFieldDef();
            f->Name = "COLUMN_" + std::to_string(i);
            // IDs run from 1 to 50, one above the number in the name.
            f->ObjectID = i + 1;
            f->SetDataType(types[i % 5], 40);
            // Only the aftInteger columns 0, 5, ... 45 get a default, equal to their own number.
            if (i % 5 == 0) f->DefaultValue.SetAsInteger(i);
            constraints.AddNotNull()->TargetName = f->Name;
        }
        // Runs once every column has its type, since the record layout depends on all of them.
        fields.ComputeLayout();
        // The three lists run in parallel: entry n of each gives the name, direction and case rule
        // of the index's column n.
        indexes.AddIndexDef()->SetFromLists({"COLUMN_0"}, {"ASC"}, {"CASE"});
        indexes.AddIndexDef()->SetFromLists({"COLUMN_1", "COLUMN_2"}, {"ASC", "DESC"},
                                            {"NO_CASE", "CASE"});
        constraints.AddPrimaryKey()->Columns.push_back({"COLUMN_0", 1});
    }
    void Save(TZEMMemoryStream& stream) const {
        fields.SaveToStream(stream);
        indexes.SaveToStream(stream);
        constraints.SaveToStream(stream);
    }
};

void BM_MetadataWrite50Columns(benchmark::State& state) {
    Table table;
    for (auto _ : state) {
        // A new stream for each pass, so growing it from empty is part of the time.
        TZEMMemoryStream stream;
        table.Save(stream);
        benchmark::DoNotOptimize(stream.Memory());
    }
}

void BM_MetadataRead50Columns(benchmark::State& state) {
    Table table;
    TZEMMemoryStream stream;
    table.Save(stream);
    state.counters["bytes"] = static_cast<double>(stream.Size());
    for (auto _ : state) {
        // The previous save or load left the position past the data; without the rewind the loads
        // would start there.
        stream.SetPosition(0);
        Table back;
        back.fields.LoadFromStream(stream);
        back.indexes.LoadFromStream(stream);
        back.constraints.LoadFromStream(stream);
        back.fields.ComputeLayout();
        benchmark::DoNotOptimize(back.fields.GetMemoryRecordSize());
    }
}

void BM_PlainCopyOfTheSameBytes(benchmark::State& state) {
    Table table;
    TZEMMemoryStream stream;
    table.Save(stream);
    // Sized once outside the loop, so only the memcpy is timed, over as many bytes as the read
    // benchmark parses.
    std::vector<char> copy(static_cast<std::size_t>(stream.Size()));
    for (auto _ : state) {
        std::memcpy(copy.data(), stream.Memory(), copy.size());
        benchmark::DoNotOptimize(copy.data());
    }
}

BENCHMARK(BM_MetadataWrite50Columns);
BENCHMARK(BM_MetadataRead50Columns);
BENCHMARK(BM_PlainCopyOfTheSameBytes);

}  // namespace

BENCHMARK_MAIN();
