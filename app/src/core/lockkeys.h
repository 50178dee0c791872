// The lock keys' state for the status bar's "CAP", "NUM" and "SCRL" panes,
// read from the X keyboard (XKB named indicators). Off everywhere the
// program does not run on X (the offscreen platform of the tests).
#pragma once

struct LockKeyState
{
    bool caps = false;
    bool num = false;
    bool scroll = false;
    bool operator==(const LockKeyState &) const = default;
};

// Replaceable so that tests can set the keys.
using LockKeyReader = LockKeyState (*)();
LockKeyReader &lockKeyReader();
LockKeyState readXkbLockKeys();

inline LockKeyState readLockKeys()
{
    return lockKeyReader()();
}
