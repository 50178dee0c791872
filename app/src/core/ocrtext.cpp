#include "core/ocrtext.h"

#include <cstring>

char OcrTextBuffer[OcrTextCapacity];

void clearOcrText()
{
    std::memset(OcrTextBuffer, 0, sizeof OcrTextBuffer);
}
