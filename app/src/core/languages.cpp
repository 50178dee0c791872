/*
 * Maps the eleven menu commands, language names, engine bit codes and dictionary tags to one
 * another through one fixed table searched in order.
 */
#include "core/languages.h"

#include "vellumo/ocr.h"

namespace {

const LanguageItem Items[] = {
    {32850, "English", kLanguageEnglish, "en_US"},
    {32851, "Danish", kLanguageDanish, "da_DK"},
    {32852, "Dutch", kLanguageDutch, "nl_NL"},
    {32853, "Finnish", kLanguageFinnish, "fi"},
    {32854, "French", kLanguageFrench, "fr_FR"},
    {32855, "German", kLanguageGerman, "de_DE"},
    {32856, "Italian", kLanguageItalian, "it_IT"},
    {32857, "Norwegian", kLanguageNorwegian, "nb_NO"},
    {32858, "Portuguese", kLanguagePortuguese, "pt_PT"},
    {32859, "Spanish", kLanguageSpanish, "es_ES"},
    {32860, "Swedish", kLanguageSwedish, "sv_SE"},
};

} // namespace

std::span<const LanguageItem> languageItems()
{
    return Items;
}

const LanguageItem *languageByCode(int code)
{
    // The pointer is into the static table and stays valid for the whole run; the first matching
    // item wins.
    for (const LanguageItem &item : Items)
        if (item.code == code)
            return &item;
    return nullptr;
}

const LanguageItem *languageByCommand(int command)
{
    for (const LanguageItem &item : Items)
        if (item.command == command)
            return &item;
    return nullptr;
}
