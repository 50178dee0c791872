/*
 * Holds the shared recognised-page text and empties it on request.
 */
#include "core/ocrtext.h"

std::string OcrTextBuffer;

void clearOcrText()
{
    OcrTextBuffer.clear();
}
