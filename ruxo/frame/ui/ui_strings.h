#pragma once
// Texts of the language file for the windows, as Unicode.
#include <QString>

namespace ruxo {

// The language string with this id; the fallback when the file has none.
QString LangString(int id, const char* fallback = nullptr);

}  // namespace ruxo
