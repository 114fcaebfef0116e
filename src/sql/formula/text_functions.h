// The functions that measure, cut and build texts; docs/formulas.md says what each gives. Those
// that take a `text` are the builders of an ENG_TextShape.
//
// The order in which a function reads its arguments is part of its meaning: LEFT(s, -1) is empty
// even when s is NULL, because s is never read.

#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sql/formula/call.h"

namespace korrindel::functions {

std::optional<int32_t> Length(const ENG_Call& call);
std::optional<int32_t> Locate(const ENG_Call& call);
std::optional<int32_t> StrSpn(const ENG_Call& call);
std::optional<int32_t> StrcSpn(const ENG_Call& call);

bool Upper(const ENG_Call& call, std::string& text);
bool Lower(const ENG_Call& call, std::string& text);
bool LTrim(const ENG_Call& call, std::string& text);
bool RTrim(const ENG_Call& call, std::string& text);
bool Trim(const ENG_Call& call, std::string& text);
bool Reverse(const ENG_Call& call, std::string& text);
bool Left(const ENG_Call& call, std::string& text);
bool Right(const ENG_Call& call, std::string& text);
bool SubStr(const ENG_Call& call, std::string& text);
bool Head(const ENG_Call& call, std::string& text);
bool HeadNot(const ENG_Call& call, std::string& text);
bool Tail(const ENG_Call& call, std::string& text);
bool TailNot(const ENG_Call& call, std::string& text);

bool Concat(const ENG_Call& call, std::string& text);
bool Space(const ENG_Call& call, std::string& text);
bool Repeat(const ENG_Call& call, std::string& text);
bool LPad(const ENG_Call& call, std::string& text);
bool RPad(const ENG_Call& call, std::string& text);
bool Replace(const ENG_Call& call, std::string& text);
bool Insert(const ENG_Call& call, std::string& text);

}  // namespace korrindel::functions
