// Taglines: short sayings kept one per line in a file the user chooses; one
// of them, picked at random or by the user, goes after the closing template
// of a new message as "... <tagline>".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ruxo {

// How a tagline is added: none (the default), a random one, or one the user
// picks from the file's lines.
enum class TaglineMode : std::uint32_t { None = 0, Random = 1, Ask = 2 };

// The taglines of a file's bytes: UTF-8 when the file is valid UTF-8, else
// the program's own set (code page 437), as an inserted file is read. Lines
// end in CR LF, LF or CR; blank lines are skipped; control characters go
// and surrounding blanks are trimmed, so a tagline can never start a
// control line or break the message's lines.
std::vector<std::string> ReadTaglines(std::string_view bytes);

// The tagline's line without its line end: "... " and the text, cut to 79
// characters (never inside a character).
std::string TaglineLine(std::string_view tagline);

// Line `random % count` of `taglines`; empty when there are none.
std::string ChooseTagline(const std::vector<std::string>& taglines, unsigned random);

}  // namespace ruxo
