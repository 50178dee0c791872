// The engine's text (Windows-1252, CR LF line ends) as UTF-8 with LF line
// ends.
#pragma once

#include <string>

std::string cp1252_to_utf8(const std::string& text);
