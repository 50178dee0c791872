// The eleven languages: their menu commands, names, engine bit codes and
// the spelling dictionaries of the text window.
#pragma once

#include <span>

struct LanguageItem
{
    int command;           // 32850 to 32860
    const char *name;      // the menu text
    int code;              // engine language bit code (vellumo/ocr.h)
    const char *dictionary; // spelling dictionary tag
};

std::span<const LanguageItem> languageItems();
// The item of a bit code or of a command; nullptr when there is none.
const LanguageItem *languageByCode(int code);
const LanguageItem *languageByCommand(int command);
