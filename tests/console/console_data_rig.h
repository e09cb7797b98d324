// A data module over a fresh console database in a temporary folder, and table dumps
// that tests compare: every row of a select as one text, its columns joined by "|"
// (NULL shows as "<null>", texts without the terminator a stored text parameter keeps).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "console/data/config_text.h"
#include "console/data/data_module.h"
#include "engine/components/framework/field.h"
#include "engine/components/query.h"
#include "server_fakes.h"
#include "tests/support/temp_folder.h"

namespace orlo::console::test {

struct ConsoleDataRig {
    ConsoleDataRig() { data->CreateIfMissing(); }

    std::vector<std::string> Rows(const std::string& select) {
        engine::TZEMQuery& query = data->sql2();
        query.Close();
        query.SetSQL(select);
        query.Open();
        std::vector<std::string> rows;
        for (query.First(); !query.Eof(); query.Next()) {
            std::string row;
            for (int field = 0; field < query.FieldCount(); ++field) {
                if (field > 0) row += "|";
                engine::TField& value = query.Fields(field);
                row += value.IsNull() ? "<null>" : ConfigTextValue(value.GetAsString());
            }
            rows.push_back(row);
        }
        query.Close();
        return rows;
    }

    EngineStarted engine;
    orlo::test::TempFolder folder;
    std::unique_ptr<Tdata> data =
        std::make_unique<Tdata>(folder.File("orlosrv.zdb"), folder.File("orlobak.zdb"), "secret");
};

}  // namespace orlo::console::test
