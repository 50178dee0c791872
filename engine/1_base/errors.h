// The engine's error numbers, one table with a short text each.
//
// A number is module * 100 + case and means one thing. Every throw_error
// names one of these constants; a number that is not here cannot be raised.
#pragma once

// X(name, number, text)
#define VELLUMO_ENGINE_ERRORS(X) \
  X(kErrCharStringsMissing, 1301, "the ambiguity-set strings of the characters are not built") \
  X(kErrStreamPastEnd, 1410, "a data read runs past the end of its resource") \
  X(kErrStreamNoMemory, 1412, "no memory for a data stream") \
  X(kErrStreamEmptyBlock, 1413, "a data stream block of no size") \
  X(kErrTemplateResourceMissing, 1418, "the template library resource is missing") \
  X(kErrNoStream, 1419, "a read from no data stream") \
  X(kErrStreamNoBuffer, 1420, "a data stream read into no buffer") \
  X(kErrStreamEmptyRead, 1421, "a data stream read of no bytes") \
  X(kErrResourceNotLocked, 1422, "the resource data cannot be locked") \
  X(kErrResourceNotReleased, 1423, "the resource cannot be released") \
  X(kErrHeapDamaged, 1901, "the engine heap is damaged (a block or an address outside it)") \
  X(kErrNoMemory, 1902, "no memory for the engine's work tables") \
  X(kErrAllocAtFailed, 1903, "a heap block cannot be claimed again at its place") \
  X(kErrReallocFailed, 1904, "a heap block cannot be grown") \
  X(kErrNodePoolEmptyRequest, 2001, "a node pool asked for with no elements or no payload") \
  X(kErrNodePoolNotGrown, 2002, "a node pool asked to grow to no larger capacity") \
  X(kErrNodePoolNothingInUse, 2003, "an element released into a node pool with nothing in use") \
  X(kErrNodePoolFull, 2004, "an element asked of a full node pool") \
  X(kErrGlyphShearAngle, 2201, "a glyph shear angle outside -89 to 89 degrees") \
  X(kErrRowShearAngle, 2202, "a row shear angle outside -89 to 89 degrees") \
  X(kErrArctangentOfZero, 2401, "the arctangent of the zero vector") \
  X(kErrPageStoreNoMemory, 3001, "the page store cannot get memory and no strip can be compressed") \
  X(kErrPageSize, 3002, "page width or height not a multiple of 32 / bits per pixel") \
  X(kErrPagePlane, 3011, "a page plane other than 0 or 1") \
  X(kErrPageStripDamaged, 3012, "a stored page strip is damaged") \
  X(kErrPageRowOutside, 3013, "a page row or strip outside the stored page") \
  X(kErrFontChainClasses, 5001, "a code chain holds more than 999 font classes") \
  X(kErrFontSetCode, 5002, "a set code above 312 in the set chains of the font groups") \
  X(kErrFontWordStart, 5003, "a word start cannot be found before a line-end flag") \
  X(kErrFontGroupStack, 5004, "the word-group walk needs more than 1000 stack entries") \
  X(kErrFontChainGlyphs, 5005, "a code chain holds more than 999 glyph ids") \
  X(kErrNotAmbiguitySet, 5101, "a code outside the ambiguity sets given to a resolver") \
  X(kErrLineTooLong, 5102, "a line would hold more than 250 records") \
  X(kErrTooManyLines, 5103, "a batch holds more lines than its line table") \
  X(kErrPageBufferFull, 5104, "a write past the end of the page character buffer") \
  X(kErrStackedLineOrder, 5209, "the records of a stacked line are not contiguous") \
  X(kErrOutputLineSlots, 5401, "more output lines than line slots") \
  X(kErrOutputWordTableFull, 5402, "the output word table is full") \
  X(kErrStoredGlyphNoText, 5403, "a text record whose stored glyph has no text") \
  X(kErrWordTextFull, 5404, "the word-text buffer is full") \
  X(kErrWordTextLigatureFull, 5405, "the word-text buffer is full at a ligature's further letters") \
  X(kErrNoPageTextContext, 5509, "the page text post-processing returned no context") \
  X(kErrOutputCodeMap, 5812, "the code map cannot be read for the output stream") \
  X(kErrProgressStopPositive, 5906, "the progress hook asked to stop (positive answer)") \
  X(kErrProgressStopNegative, 5907, "the progress hook asked to stop (negative answer)") \
  X(kErrImageInputMode, 5910, "an unknown image-input mode") \
  X(kErrStripInputNotOpen, 5911, "a strip arrived while strip input is not open") \
  X(kErrInputWithoutStrips, 5913, "image input without strips") \
  X(kErrStripDepth, 5914, "a strip of a depth other than 1 bit") \
  X(kErrCodeMapUnavailable, 5924, "the code map cannot be loaded") \
  X(kErrResourcesUnavailable, 5926, "the resource table cannot be opened") \
  X(kErrCharTablesUnavailable, 5928, "the character tables cannot be loaded") \
  X(kErrTooManyStrips, 5930, "more strips than the page has") \
  X(kErrReservedJobMode, 5959, "a reserved job field not 0, 1 or 3") \
  X(kErrLayoutMode, 5960, "a layout mode below -1") \
  X(kErrDpi, 5961, "a dpi below 1") \
  X(kErrProgressInterval, 5962, "a negative progress interval") \
  X(kErrNoLexiconSession, 5964, "no lexicon session for a job that corrects words") \
  X(kErrImageDepth, 5965, "an image depth other than 1, 4 or 8") \
  X(kErrTemplateSelector, 5967, "a template set selector above 3") \
  X(kErrNoPageImage, 5968, "a job without an image before any page image") \
  X(kErrHolderHasResults, 6001, "a work holder for the glyph queue still carries results") \
  X(kErrGlyphStoreFull, 6101, "the page glyph store is full") \
  X(kErrNoStoredGlyph, 6103, "a stored glyph set up without an entry") \
  X(kErrMapTooWide, 6201, "a column layout on a map wider than 256 cells") \
  X(kErrTooManyRegions, 6501, "more regions than the block table holds") \
  X(kErrBandPlane, 6900, "a page band copied from a plane other than 0 or 1") \
  X(kErrReplaceOverflow, 7701, "a word replacement would overflow the page's character buffer") \
  X(kErrWordPoolFirst, 7707, "no memory for the word pool of a line") \
  X(kErrWordPoolLarger, 7708, "no memory for a larger word pool of a line") \
  X(kErrPairListLock, 7709, "the confusion-pair resource cannot be locked") \
  X(kErrTriedListNone, 7710, "no memory for the list of tried texts") \
  X(kErrDictionaryWorkNoWrite, 7712, "dictionary work asked for without writing corrections back") \
  X(kErrRecordWorkNone, 7714, "no memory for the record work buffer of the word passes") \
  X(kErrWordTextNone, 7715, "no memory for the text buffer of the word passes") \
  X(kErrAlternativesNone, 7716, "no memory for the alternatives array of the word passes") \
  X(kErrDocListNone, 7717, "no memory for the document word list") \
  X(kErrSpellingOverNothing, 7720, "a new spelling laid over an empty stretch of the word") \
  X(kErrSpellingAlign, 7722, "no memory to align an alternative spelling with its word") \
  X(kErrFontStatsNone, 7740, "per-font statistics asked for before any were kept") \
  X(kErrCandidateSlotTaken, 7800, "a candidate slot that should be empty holds a text") \
  X(kErrSuggestEmptyWord, 7802, "spellings asked for a word without records") \
  X(kErrCodeMapSize, 7804, "the code map resource is not 256 bytes long") \
  X(kErrCodeMapRead, 7805, "the code map cannot be read") \
  X(kErrClassifierVariant, 8100, "a classifier variant other than 1, 2 or 3") \
  X(kErrAccentCode, 8300, "an accent code outside the accent list in word letter scoring") \
  X(kErrNoTemplateSet, 8301, "word letters scored while no template set is loaded") \
  X(kErrTemplateByteOrder, 8500, "the template library has an unknown byte-order tag") \
  X(kErrTemplateSet, 8501, "the template library is not the set asked for, or its counts are damaged") \
  X(kErrMetricTablesMissing, 8503, "the metric tables are missing") \
  X(kErrMetricTablesByteOrder, 8504, "the metric tables have an unknown byte-order tag") \
  X(kErrTemplateKind, 8510, "a template classification of a kind other than 1 or 2") \
  X(kErrRetryWithoutMode, 8511, "a retry without a classifier-mode bit") \
  X(kErrTemplatePadRows, 8550, "no memory for the padded glyph of a template match (rows padded)") \
  X(kErrTemplatePadColumns, 8551, "no memory for the padded glyph of a template match (columns padded)")

// Unscoped with an int base, so each constant converts to int wherever a plain number is wanted,
// as in EngineError{code}. Each constant's value is its error number, so kErrStreamPastEnd equals
// 1410. A number with no line in the list has no constant, so throw_error, which takes this type,
// cannot be passed it without a cast.
enum EngineErrorCode : int {
// Turns each X(name, number, text) line into name = number, and drops the text; the comma left
// after the last enumerator is allowed.
#define VELLUMO_ERROR_ENUM(name, number, text) name = number,
  // Expanding the same list that errors.cpp uses for the table keeps constants and table in step:
  // one line added to the list gives both a constant for throw_error and a text for
  // engine_error_text. The list is written in ascending number order, and both expansions keep
  // that order.
  VELLUMO_ENGINE_ERRORS(VELLUMO_ERROR_ENUM)
#undef VELLUMO_ERROR_ENUM
};

// One row of the error table, as errors.cpp builds it from the same list.
struct EngineErrorEntry {
  // The error number, equal to the enum constant of the same row.
  int code;
  // The constant's identifier as a string, made by stringizing the name, so 1419 has the name
  // "kErrNoStream".
  const char* name;
  // The short text of the list line; the name and text are string literals, so the pointers stay
  // valid for the whole run.
  const char* text;
};

// The whole table in number order, and its length.
const EngineErrorEntry* engine_error_table();
// Computed from the array's size, so it always matches the number of lines in the list.
int engine_error_count();
// The text of an error number; null for a number that is not in the table.
const char* engine_error_text(int code);
