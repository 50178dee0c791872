// The main frame's placement as it is stored in "mainWindowPos": ten numbers
// "flags,show command,minimised x,y,maximised x,y,normal left,top,right,bottom".
// The show commands are the classic window-show numbers, so that a stored
// value keeps its meaning.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

enum ShowCommand : int {
    ShowDefaultFromFrame = -1, // the frame decides from its own state
    ShowHide = 0,
    ShowNormal = 1,
    ShowMinimized = 2,
    ShowMaximized = 3,
    ShowNoActivate = 4,
    ShowAsIs = 5,
    ShowMinimize = 6,
    ShowMinNoActive = 7,
    ShowNA = 8,
    ShowRestore = 9,
    ShowDefault = 10,
    ShowForceMinimize = 11,
};

// A minimised frame that comes back maximised.
inline constexpr std::uint32_t PlacementRestoreToMaximized = 2;

struct WindowPlacement
{
    std::uint32_t flags = 0;
    std::uint32_t showCommand = ShowNormal;
    std::int32_t minX = -1;
    std::int32_t minY = -1;
    std::int32_t maxX = -1;
    std::int32_t maxY = -1;
    // The frame's rectangle when it is neither minimised nor maximised;
    // right and bottom lie just outside it.
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    bool operator==(const WindowPlacement &) const = default;
};

QString formatPlacement(const WindowPlacement &placement);
// Exactly ten comma-separated numbers (blanks around a number allowed; the
// first two unsigned, all within 32 bits), nothing else; otherwise none.
std::optional<WindowPlacement> parsePlacement(const QString &text);

// The show command written when the frame closes: a minimised frame comes
// back shown (5), or maximised (3) when it was maximised before.
std::uint32_t closingShowCommand(const WindowPlacement &placement);
