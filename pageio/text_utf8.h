// The engine's text (Windows-1252, CR LF line ends) as UTF-8 with LF line
// ends.
#pragma once

#include <string>

std::string cp1252_to_utf8(const std::string& text);

// The text without the engine's doubt marks: every '^' in its text marks
// the letter after it as one the engine left in doubt (the engine never
// passes a '^' of the page through).
std::string drop_doubt_marks(const std::string& text);
