/*
 * Reads and changes computer states and card rows through the data module's shared sql() query.
 * Each read closes that query, sets its text and parameters, then leaves opening, walking and
 * closing to ReadAndClose. Results are copied into plain values before the query closes, so
 * callers hold nothing that depends on it. Saving and deleting go through the module's own
 * statement helpers.
 */
#include "console/data/data_computer_rows.h"

#include "console/data/config_text.h"
#include "console/data/data_change.h"
#include "console/data/query_read.h"
#include "engine/components/framework/field.h"
#include "engine/components/query.h"

namespace orlo::console {

std::vector<std::pair<std::string, std::string>> DataComputerRows::ReadComputerRows() {
    engine::TZEMQuery& query = data_.sql();
    query.Close();
    query.SetSQL("select CNAME, CSTATE from COMPUTER");
    return ReadAndClose(query, [&] {
        std::vector<std::pair<std::string, std::string>> rows;
        for (query.First(); !query.Eof(); query.Next()) {
            rows.emplace_back(query.FieldByName("CNAME").GetAsString(),
                              ConfigTextValue(query.FieldByName("CSTATE").GetAsString()));
        }
        return rows;
    });
}

void DataComputerRows::SaveComputerRow(const std::string& name, const std::string& state) {
    data_.SaveComputerRow(name, state);
}

void DataComputerRows::DeleteComputerRow(const std::string& name) {
    data_.RunSQL("delete from COMPUTER where CNAME=:CNAME", false, {{"CNAME", SqlText(name)}});
}

std::optional<CardRow> DataComputerRows::ReadCard(std::int32_t cid) {
    engine::TZEMQuery& query = data_.sql();
    query.Close();
    query.SetSQL("select DESCRIPTION, AMOUNT, BALANCE from CARD where CID=:CID");
    BindParams(query, {{"CID", SqlInt(cid)}});
    return ReadAndClose(query, [&]() -> std::optional<CardRow> {
        // An unknown CID gives an empty optional, which keeps a missing card distinct from one
        // whose amounts are 0.
        if (query.IsEmpty()) return std::nullopt;
        return CardRow{query.FieldByName("DESCRIPTION").GetAsString(),
                       query.FieldByName("AMOUNT").GetAsInteger(),
                       query.FieldByName("BALANCE").GetAsInteger()};
    });
}

void DataComputerRows::AsOneChange(const std::function<void()>& body) {
    // The qualified name reaches the free function; unqualified, lookup would stop at this member,
    // which takes a single argument.
    console::AsOneChange(data_.database(), body);
}

}  // namespace orlo::console
