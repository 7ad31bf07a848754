#pragma once

#include "RandomSource.h"

#include <QStringList>

#include <deque>

// Quick pick's draws from a script: hands out `draws` in order and logs every call ("reseed",
// "draw"). Past the end of the script it returns numbers that cannot collide, so a faulty
// repair still ends and the test can report it.
class ScriptedRandom : public numbrel::RandomSource {
public:
    std::deque<int> draws;
    QStringList calls;
    int overruns = 0;

    void reseed() override { calls << QStringLiteral("reseed"); }
    int draw() override {
        calls << QStringLiteral("draw");
        if (draws.empty()) return 1000 + overruns++;
        const int value = draws.front();
        draws.pop_front();
        return value;
    }
};
