#pragma once

namespace korrindel {

class SQL_Lexer;
struct SQL_Query;

// Reads the condition that starts at the current token, up to the first token that cannot continue
// it. Its tests of two fields become the query's links, and the others the conditions of the FROM
// entries. Raises as ENG_Parser::Parse does.
void SQL_ParseWhere(SQL_Lexer& lexer, SQL_Query& query);

}  // namespace korrindel
