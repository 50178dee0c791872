// A recording engine in place of ocr_page: every call's size, language,
// layout mode and bits, answered by a rule of the test (no text by
// default). Installed for the scope of a test, then ocr_page is back.
#pragma once

#include "core/recognition.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

struct EngineCall
{
    int width = 0;
    int height = 0;
    int language = 0;
    int layout = 0;
    std::vector<uint8_t> bits;
};

struct EngineStub
{
    // The text for call `index` (0-based); empty for a page without text.
    std::function<std::string(size_t index, const EngineCall &call)> answer;
    std::vector<EngineCall> calls;

    EngineStub() : saved_(recognitionSystem())
    {
        current() = this;
        recognitionSystem().readPage = read;
        // What is shown still reaches the installed text window and status bar.
        recognitionSystem().showText = [this, show = saved_.showText](const char *text) {
            shown.emplace_back(text);
            if (show)
                show(text);
        };
        recognitionSystem().status = [this, status = saved_.status](const QString &text) {
            statuses.append(text);
            if (status)
                status(text);
        };
    }
    ~EngineStub()
    {
        recognitionSystem() = saved_;
        current() = nullptr;
    }
    EngineStub(const EngineStub &) = delete;
    EngineStub &operator=(const EngineStub &) = delete;

    std::vector<std::string> shown;
    QStringList statuses;
    // Every read's status; another than 0 leaves the text alone.
    int status = 0;

private:
    static EngineStub *&current()
    {
        static EngineStub *stub = nullptr;
        return stub;
    }
    static int read(int width, int height, int language, const uint8_t *bits, char *text, int capacity, int layout)
    {
        EngineStub *stub = current();
        EngineCall call{width, height, language, layout, {}};
        const size_t bytes = size_t(height) * size_t((width + 31) / 32 * 4);
        call.bits.assign(bits, bits + bytes);
        stub->calls.push_back(call);
        if (stub->status != 0)
            return stub->status;
        const std::string answer = stub->answer ? stub->answer(stub->calls.size() - 1, call) : std::string();
        const size_t n = std::min(answer.size(), size_t(capacity - 1));
        std::memcpy(text, answer.data(), n);
        text[n] = 0;
        return 0;
    }

    RecognitionSystem saved_;
};
