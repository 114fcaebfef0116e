// The names of every language that the library knows, "ASCII" last.

#pragma once

namespace korrindel::test {

// Serves as the shared list that tests loop over, so a name added here joins those loops. The
// language tests pass each string to KRN_GetLanguage and expect the same name back, so spelling,
// capitals and spaces count. "ASCII" is also what they expect an unknown name to give.
inline constexpr const char* kLanguageNames[] = {
    "Afrikaans",    "Albanian",        "Arabic",
    "Armenian",     "Bangladesh",      "Basque",
    "Byelorussian", "Bulgarian",       "Catalan",
    "Chinese",      "Croatian",        "Czech",
    "Danish",       "Dutch",           "English",
    "Estonian",     "Farsi",           "Finnish",
    "French",       "French Canadian", "German",
    "Greek",        "Hebrew",          "Hindi",
    "Hungarian",    "Icelandic",       "Indonesian",
    "Italian",      "Japanese",        "Korean",
    "Latvian",      "Lithuanian",      "Norwegian",
    "Polish",       "Portuguese",      "Romanian",
    "Russian",      "Slovakian",       "Slovenian",
    "Spanish",      "Swedish",         "Simplified Chinese",
    "Thai",         "Turkish",         "Traditional Chinese",
    "Ukrainian",    "Vietnamese",      "ASCII"};

}  // namespace korrindel::test
