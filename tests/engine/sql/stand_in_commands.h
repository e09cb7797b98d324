// Stand-in statements registered with the statement processor for the length of a test, so
// that runs can be watched without the real statement classes: what ran in which order,
// how many commands were alive at once, the parameter values as the statements received
// them, and a result cursor on a table of the query's database.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/components/database.h"
#include "engine/components/query.h"
#include "engine/foundation/values/data_types.h"
#include "engine/sql/sql_processor.h"
#include "tests/engine/storage/cursor_test_util.h"

namespace orlo::engine::testing {

struct StandInLog {
    std::vector<std::string> Done;
    std::int32_t Alive = 0;
    std::int32_t MostAlive = 0;
    // Given as every query's result when set.
    TZEMLocalCursor* Result = nullptr;
};

inline StandInLog& StandIns() {
    static StandInLog log;
    return log;
}

// " name=type:value" of a parameter token: its engine base type and value (NULL for a null).
inline std::string ParamText(const TToken& token) {
    const TZEMVariant& value = *token.ParamValue;
    std::string shown = "NULL";
    if (!value.IsNull()) {
        // Times as their day fraction, so that no locale shapes the text.
        if (IsBlobBaseType(value.DataType())) {
            shown.assign(static_cast<const char*>(value.Data()),
                         static_cast<std::size_t>(value.DataSize()));
        } else if (IsDateTimeBaseType(value.DataType())) {
            shown = std::to_string(value.DataType() == dtTime ? value.GetAsTime()
                                                              : value.GetAsDateTime());
        } else {
            shown = value.GetAsString();
        }
    }
    return " " + token.Text + "=" + std::string(BaseTypeToName(value.DataType())) + ":" + shown;
}

class CountedCommand : public TZEMSQLCommand {
  public:
    CountedCommand(TZEMLexer* lexer, TZEMQuery* query) : TZEMSQLCommand(lexer, query) {
        StandInLog& log = StandIns();
        log.MostAlive = std::max(log.MostAlive, ++log.Alive);
    }
    ~CountedCommand() override { --StandIns().Alive; }
};

// "<keyword> item ...": a number adds to the rows changed, a parameter is logged as
// "name=type:value" (type the engine base type, value NULL for a null); any other token
// raises 10406 from the parser.
class CountingCommand final : public CountedCommand {
  public:
    using CountedCommand::CountedCommand;
    void Parse() override {
        text_ = Token.Text;
        while (NextToken()) {
            if (Token.TokenType == tktInt) {
                rows_ += std::stoi(Token.Text);
            } else if (Token.TokenType == tktParameter) {
                text_ += ParamText(Token);
            } else {
                RaiseAtToken(10406, kUnexpectedTokenMessage, Token);
            }
        }
    }
    void Execute(TZEMQuery*, bool, bool, bool&, std::int32_t, std::int32_t) override {
        StandIns().Done.push_back(text_ + (rows_ != 0 ? " " + std::to_string(rows_) : ""));
        RowCount = rows_;
    }

  private:
    std::string text_;
    std::int32_t rows_ = 0;
};

// "SELECT table param ..." or "( SELECT table )": the table of the query's database as a
// read-only result (or StandIns().Result, left on its last record); parameters are logged
// as by CountingCommand; what follows is left to the processor.
class QueryCommand final : public CountedCommand {
  public:
    using CountedCommand::CountedCommand;
    void Parse() override {
        const bool parenthesised = Token.TokenType == tktLeftParenthesis;
        if (parenthesised) NextToken();
        ReadNextToken(kNameTokens, 30230, kTableNameExpectedMessage);
        table_ = Token.Text;
        while (NextToken() && Token.TokenType == tktParameter) params_ += ParamText(Token);
        if (parenthesised) NextToken();
    }
    void Execute(TZEMQuery* query, bool, bool, bool& readOnly, std::int32_t,
                 std::int32_t) override {
        StandIns().Done.push_back("SELECT " + table_ + params_);
        readOnly = true;
        if (StandIns().Result != nullptr) {
            StandIns().Result->Last();
            return;
        }
        open_ = std::make_unique<OpenCursor>(*query->Database()->Handle(), table_);
    }
    TZEMLocalCursor* GetResultCursor() override {
        if (StandIns().Result != nullptr) return StandIns().Result;
        return open_ != nullptr ? &open_->cursor : nullptr;
    }

  private:
    std::string table_;
    std::string params_;
    std::unique_ptr<OpenCursor> open_;
};

// Registers the stand-ins (UPDATE and DELETE count, SELECT queries, INSERT unknown) while
// it lives, and puts back what was registered before.
class StandInCommands {
  public:
    StandInCommands() {
        Set(TSQLStatementKind::Update, &TZEMSQLCommand::Create<CountingCommand>);
        Set(TSQLStatementKind::Delete, &TZEMSQLCommand::Create<CountingCommand>);
        Set(TSQLStatementKind::Query, &TZEMSQLCommand::Create<QueryCommand>);
        Set(TSQLStatementKind::Insert, nullptr);
        StandIns() = StandInLog{};
    }
    ~StandInCommands() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            RegisterSQLCommand(it->first, it->second);
        }
        StandIns() = StandInLog{};
    }
    StandInCommands(const StandInCommands&) = delete;
    StandInCommands& operator=(const StandInCommands&) = delete;

  private:
    void Set(TSQLStatementKind kind, TSQLCommandMaker maker) {
        saved_.emplace_back(kind, RegisterSQLCommand(kind, maker));
    }
    std::vector<std::pair<TSQLStatementKind, TSQLCommandMaker>> saved_;
};

}  // namespace orlo::engine::testing
